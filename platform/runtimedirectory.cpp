#include "platform/runtimedirectory.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Makes the folder when missing and accepts it only when it is a real folder (no symbolic link),
// owned by us and without any access for group or others.
bool privatefolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string namespacename() {
    const char* value = std::getenv(namespacevariable);
    std::string name = value && *value ? value : "default";
    return objectfilename("", name);
}

} // namespace

std::filesystem::path runtimedirectory() {
    const std::string ns = namespacename();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        std::filesystem::path folder = std::filesystem::path(xdg) / ("panorel." + ns);
        return privatefolder(folder) ? folder : std::filesystem::path();
    }
    std::filesystem::path base = "/tmp/panorel-" + std::to_string(::geteuid());
    if (!privatefolder(base))
        return {};
    std::filesystem::path folder = base / ns;
    return privatefolder(folder) ? folder : std::filesystem::path();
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
