/*
 * Answers the executable's folder, read from /proc/self/exe, or an override kept under a mutex,
 * ending in a slash either way.
 */
#include "platform/applicationdirectory.h"

#include <mutex>
#include <system_error>

namespace platform {

namespace {

std::mutex overridelock;
std::filesystem::path overridedirectory;

std::filesystem::path withslash(std::filesystem::path p) {
    std::string s = p.string();
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

} // namespace

std::filesystem::path applicationdirectory() {
    {
        std::lock_guard lock(overridelock);
        if (!overridedirectory.empty())
            return overridedirectory;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current working folder stands in.
    if (ec)
        return withslash(std::filesystem::current_path(ec));
    return withslash(exe.parent_path());
}

void setapplicationdirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(overridelock);
    // The override is stored with its slash so that reads return it unchanged.
    overridedirectory = directory.empty() ? std::filesystem::path() : withslash(directory);
}

} // namespace platform
