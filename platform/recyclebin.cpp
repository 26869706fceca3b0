/*
 * Moves a file into the freedesktop trash by first claiming a unique info record, writing the
 * original path and deletion time into it, then renaming the file beside it. trashfolder picks the
 * trash root from the environment, and percentencoded turns the source path into the URI form the
 * record needs. On any failure after the claim the record is removed again, so no record is left
 * without its file.
 */
#include "platform/recyclebin.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::filesystem::path trashfolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data)
        return std::filesystem::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    // Without XDG_DATA_HOME or HOME the trash ends up under /tmp/.local/share/Trash.
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "Trash";
}

// The original path in a trash info file is a URI path: bytes outside the unreserved set and
// '/' are written as %XX.
std::string percentencoded(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble goes first, then the low one: a space (0x20) becomes %20.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// The freedesktop trash: an info file "<name>.trashinfo" is claimed first (made exclusively, so
// two deletions never pick the same name), then the file moves to "files/<name>". A file on
// another file system is copied in and then removed.
bool sendtorecyclebin(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path source = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::exists(std::filesystem::symlink_status(source, error)))
        return false;
    const std::filesystem::path trash = trashfolder();
    std::filesystem::create_directories(trash / "files", error);
    std::filesystem::create_directories(trash / "info", error);
    ::chmod(trash.c_str(), 0700);

    const std::string stem = source.filename().stem().string();
    const std::string extension = source.filename().extension().string();
    std::filesystem::path info, target;
    int fd = -1;
    // Names go report.txt, then report.2.txt, report.3.txt and so on, up to 9999 tries; a name
    // whose file already exists in files/ is skipped before any info file is claimed.
    for (int attempt = 1; attempt < 10000 && fd < 0; ++attempt) {
        const std::string name = attempt == 1 ? source.filename().string()
                                              : stem + "." + std::to_string(attempt) + extension;
        info = trash / "info" / (name + ".trashinfo");
        target = trash / "files" / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
            continue;
        fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // EEXIST means another deletion holds this name, so the loop tries the next; any other
        // error ends the attempt.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string content =
        "[Trash Info]\nPath=" + percentencoded(source.string()) + "\nDeletionDate=" + date + "\n";
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written) {
        std::filesystem::remove(info, error);
        return false;
    }
    // rename fails with EXDEV when the trash is on another file system, and only then is a copy
    // tried.
    if (std::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno == EXDEV) {
        std::filesystem::copy(source, target, std::filesystem::copy_options::recursive, error);
        if (!error &&
            std::filesystem::remove_all(source, error) != static_cast<std::uintmax_t>(-1) && !error)
            return true;
        std::error_code ignored;
        // A partial copy is removed so the trash holds no file whose source still exists.
        std::filesystem::remove_all(target, ignored);
    }
    std::filesystem::remove(info, error);
    return false;
}

} // namespace platform
