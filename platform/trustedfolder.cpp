/*
 * Judges folders and files by their owner and write permissions before anything is read from them,
 * and finds the home folder. untrustedfolder resolves the path with canonical, then walks it down
 * from the root, checking each prefix with lstat. untrustedfile checks a single entry the same
 * way, and lstat does not follow a link there. Each check answers with the first reason it finds,
 * or an empty text.
 */
#include "platform/trustedfolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool ownedbyus(const struct stat& st) {
    // Root (uid 0) is accepted as an owner as well as the effective user.
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

std::string ownerproblem(const std::filesystem::path& path, const struct stat& st) {
    if (!ownedbyus(st))
        return path.string() + " is owned by user " + std::to_string(st.st_uid);
    return {};
}

} // namespace

std::string untrustedfolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return "no folder is named";
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error)
        return folder.string() + ": " + error.message();
    std::filesystem::path path;
    // After canonical there are no links, so lstat sees the real folders; for /home/u/x the
    // prefixes checked are /, /home, /home/u and /home/u/x.
    for (const std::filesystem::path& part : real) {
        path /= part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return path.string() + ": " + std::strerror(errno);
        if (!S_ISDIR(st.st_mode))
            return path.string() + " is not a folder";
        if (std::string owner = ownerproblem(path, st); !owner.empty())
            return owner;
        const bool last = path == real;
        const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // A group- or world-writable folder above the target passes only with the sticky bit; the
        // target itself never does.
        if (shared && (last || (st.st_mode & S_ISVTX) == 0))
            return path.string() + " can be written by other users";
    }
    return {};
}

std::string untrustedfile(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return file.string() + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return file.string() + " is not a regular file";
    if (std::string owner = ownerproblem(file, st); !owner.empty())
        return owner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return file.string() + " can be written by other users";
    return {};
}

std::filesystem::path homedirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when the system sets no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A failed lookup, a missing entry or an empty home field all give an empty path.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return {};
    return found->pw_dir;
}

} // namespace platform
