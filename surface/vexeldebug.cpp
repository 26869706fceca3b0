#include "surface/vexeldebug.h"

#include "common/diagnosticlines.h"
#include "platform/applicationdirectory.h"
#include "platform/atomicfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
std::mutex channelguard;
std::function<void(std::string_view)> tracesink;
std::function<void()> failcleanup;
int linenumber = 0; // lines written in this run

// Appends a line to the debug file, never through a symbolic link. A file that would pass
// maxvexeldebugfile becomes "vexel.debug.1" (replacing an older one) and a new file is begun,
// so a run with endless refusals keeps at most two files of that size.
void appendline(const std::filesystem::path& file, const std::string& line) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size + static_cast<off_t>(line.size()) > maxvexeldebugfile) {
        ::close(fd);
        std::filesystem::path older = file;
        older += ".1";
        ::rename(file.c_str(), older.c_str());
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0)
            return;
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

void setvexeltracesink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(channelguard);
    tracesink = std::move(sink);
}

void setvexelfailcleanup(std::function<void()> cleanup) {
    std::lock_guard lock(channelguard);
    failcleanup = std::move(cleanup);
}

void vexeltrace(std::string_view text) {
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(channelguard);
        sink = tracesink;
    }
    if (sink)
        sink(text);
}

void vexeldebugwrite(std::string_view text) {
    std::lock_guard lock(channelguard);
    const auto file = platform::applicationdirectory() / "vexel.debug";
    char number[32];
    std::snprintf(number, sizeof number, "debug#%.5d ... ", ++linenumber);
    std::string line = number;
    line += text;
    line += "\r\n";
    // The first line of a run replaces the file; later ones are appended, so that a run with
    // many refusals costs one short write each.
    if (linenumber == 1) {
        platform::writefileatomically(file, line);
        return;
    }
    appendline(file, line);
}

void vexelfail(std::string_view text, std::uint32_t code) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "(Error Code(%x))", static_cast<unsigned>(code));
    vexeldebugwrite(std::string(text) + suffix);
    if (code == vexeloutofmemory && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QMessageBox::information(
            nullptr, QStringLiteral("ビデオメモリ不足 - Out of Video Memory"),
            QStringLiteral("ビデオメモリの確保に失敗しました。本解像度／色数では"
                           "起動できません。より低い解像度／色数で再起動して"
                           "下さい。"));
    }
    writeline("{Orbel Surface} - Device Failure (Error)");
    std::function<void()> cleanup;
    {
        std::lock_guard lock(channelguard);
        cleanup = std::exchange(failcleanup, {});
    }
    if (cleanup)
        cleanup();
    // The device may be half built and its thread may be the one failing: leave at once rather
    // than run destructors that would touch it.
    std::_Exit(1);
}

void resetvexeldebugrun() {
    std::lock_guard lock(channelguard);
    linenumber = 0;
}
