/*
 * Writes files through a temporary sibling that is written, flushed and renamed over the target,
 * with fail counting and reporting each failure. The cleanup helpers scan a folder for names of
 * that temporary pattern and unlink regular files this user owns that were last changed before the
 * process started, as computed by processstarttime from /proc.
 */
#include "platform/atomicfile.h"

#include "platform/problemreport.h"
#include "platform/temporaryfile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int> failures{0};

bool fail(std::string* error, std::string_view what, int code) {
    const std::string reason = std::string(what) + ": " + std::strerror(code);
    failures.fetch_add(1);
    reportproblem("Save failed: " + reason + " (Error)");
    if (error)
        *error = reason;
    return false;
}

// The wall-clock time at which this process started, from its start in clock ticks after boot
// and the boot time; 0 when unknown.
std::time_t processstarttime() {
    std::ifstream statfile("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(statfile)), std::istreambuf_iterator<char>());
    // The name field is parenthesised and may hold blanks or ')', so parsing starts after the last
    // ')', the +2 skipping it and a blank.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Field 22 of the line; the first two (pid and name) are cut off above.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            ticks = std::stoull(field);
    std::ifstream system("/proc/stat");
    std::string line;
    while (std::getline(system, line)) {
        if (line.rfind("btime ", 0) == 0) {
            const long hz = ::sysconf(_SC_CLK_TCK);
            // Start ticks over the clock rate give seconds after boot; e.g. btime 1000 and 250
            // ticks at 100 Hz give 1002, the division truncating.
            return static_cast<std::time_t>(std::stoll(line.substr(6)) +
                                            static_cast<long long>(ticks) / (hz > 0 ? hz : 100));
        }
    }
    return 0;
}

bool temporaryname(std::string_view name, std::string_view stem) {
    // A match is the stem, a dot and six letters or digits; e.g. stem "a.ini" matches
    // "a.ini.Q7x2Lm".
    if (name.size() != stem.size() + 7 || !name.starts_with(stem) || name[stem.size()] != '.')
        return false;
    for (char c : name.substr(stem.size() + 1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int removematching(const std::filesystem::path& folder, std::string_view stem, bool anystem) {
    const std::time_t started = processstarttime();
    // Without a start time no file can be shown to predate this process.
    if (started == 0)
        return 0;
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string_view ownstem =
            anystem && name.size() > 7 ? std::string_view(name).substr(0, name.size() - 7) : stem;
        if (!temporaryname(name, ownstem))
            continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link never counts as a regular file.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime >= started)
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

int failedwrites() {
    return failures.load();
}

int removeorphanedtemporaries(const std::filesystem::path& file) {
    // A bare file name means the current folder.
    return removematching(file.parent_path().empty() ? "." : file.parent_path(),
                          file.filename().string(), false);
}

int removeorphanedtemporariesin(const std::filesystem::path& folder) {
    return removematching(folder, {}, true);
}

bool writefileatomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string* error, int mode) {
    ttemporaryfile temp(file.string() + ".XXXXXX");
    const int fd = temp.fd();
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside " + file.string(), errno);

    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat old {};
    // mode < 0 takes the old file's permission bits, masked to 07777; when stat fails, as for a
    // new file, 0644.
    if (mode < 0)
        mode = ::stat(file.c_str(), &old) == 0 ? static_cast<int>(old.st_mode & 07777) : 0644;
    ::fchmod(fd, static_cast<mode_t>(mode));

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write may store fewer bytes than asked, so the loop resumes after them and retries on EINTR.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, "cannot write " + temp.path(), errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename, so a crash cannot leave the name on incomplete
    // content.
    if (::fsync(fd) != 0)
        return fail(error, "cannot flush " + temp.path(), errno);
    if (!temp.close())
        return fail(error, "cannot close " + temp.path(), errno);
    if (::rename(temp.path().c_str(), file.c_str()) != 0)
        return fail(error, "cannot rename " + temp.path() + " to " + file.string(), errno);
    temp.keep();

    // Make the rename itself durable.
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening or flushing the folder may fail without a report; the content is in place, so true
    // is returned regardless.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace platform
