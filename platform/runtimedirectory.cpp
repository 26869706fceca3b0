/*
 * Picks the runtime folder from the environment and checks each of its levels in order, outermost
 * first, through privatefolder; the first level that fails ends the search with an empty path and
 * the reason. The namespace goes through objectfilename so that it stays a single path component.
 * runtimedirectoryproblem runs the same search only to get that reason.
 */
#include "platform/runtimedirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Makes the folder when missing and accepts it only when it is a real folder (no symbolic link),
// owned by us and without any access for group or others. Answers why not, or an empty text.
std::string privatefolder(const std::filesystem::path& folder) {
    // An existing folder (EEXIST) falls through to the same checks below as a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make " + folder.string() + ": " + std::strerror(errno);
    struct stat st {};
    // lstat, unlike stat, does not follow a symbolic link, so a link is caught below.
    if (::lstat(folder.c_str(), &st) != 0)
        return folder.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return folder.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return folder.string() + " is not a folder";
    if (st.st_uid != ::geteuid())
        return folder.string() + " belongs to user " + std::to_string(st.st_uid);
    // For mode 0750, 0750 & 077 is 050, so the folder is refused with "(mode 0750)".
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return folder.string() + " is open to other users (mode " + mode + ")";
    }
    return {};
}

std::string namespacename() {
    const char* value = std::getenv(namespacevariable);
    std::string name = value && *value ? value : "default";
    return objectfilename("", name);
}

} // namespace

std::filesystem::path runtimedirectory() {
    std::string problem;
    return runtimedirectory(problem);
}

std::filesystem::path runtimedirectory(std::string& problem) {
    const std::string ns = namespacename();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::vector<std::filesystem::path> chain;
    if (xdg && *xdg) {
        chain.push_back(std::filesystem::path(xdg) / ("panorel." + ns));
    } else {
        const std::filesystem::path base = "/tmp/panorel-" + std::to_string(::geteuid());
        // The base is checked before the namespace folder is made inside it, since the loop stops
        // at the first failure.
        chain = {base, base / ns};
    }
    for (const std::filesystem::path& folder : chain) {
        problem = privatefolder(folder);
        if (!problem.empty())
            return {};
    }
    return chain.back();
}

std::string runtimedirectoryproblem() {
    std::string problem;
    runtimedirectory(problem);
    return problem.empty() ? problem : "the runtime folder cannot be used: " + problem;
}

std::string objectfilename(std::string_view prefix, std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result(prefix);
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || (c == '.' && !result.empty())) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
    return result;
}

} // namespace platform
