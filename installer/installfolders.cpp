/*
 * Works out the folders an installation uses and checks folder names that are typed or read from a
 * script. current() takes the data home as the windows folder and reads the program-files,
 * Programs and SendTo folders from registry values, falling back to folders under the home folder.
 * The string helpers normalise trailing slashes, expand a leading "~", keep relative names inside
 * their folder and refuse install folders that are not absolute or that hold the home folder.
 */
#include "installer/installfolders.h"

#include "platform/registry.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::filesystem::path home() {
    return homefolder();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    // Resolves symbolic links and ".." as far as the path exists; on an error only the lexical
    // form is used.
    std::filesystem::path result = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : result;
}

std::filesystem::path datahome() {
    // A relative XDG path is invalid and must be ignored, as the base directory rules say.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/')
        return withtrailingslash(value);
    return withtrailingslash((home() / ".local/share").string());
}

std::filesystem::path recordedor(const platform::tregistry& registry, platform::thive hive,
                                 std::string_view key, std::string_view name,
                                 const std::filesystem::path& fallback) {
    const auto value = registry.readstring(hive, key, name);
    // Only an absolute value is taken, so an empty value or "C:\Apps" falls back.
    if (value && !value->empty() && value->front() == '/')
        return withtrailingslash(*value);
    return fallback;
}

} // namespace

tinstallfolders tinstallfolders::current(const platform::tregistry& registry) {
    using platform::thive;
    tinstallfolders folders;
    folders.windows = datahome();
    folders.programfiles =
        recordedor(registry, thive::localmachine, currentversionkey, "ProgramFilesDir",
                   withtrailingslash((home() / ".local/opt").string()));
    // Programs and SendTo both fall back to the applications folder under the data home.
    const std::filesystem::path applications = folders.windows / "applications/";
    folders.programs =
        recordedor(registry, thive::currentuser, shellfolderskey, "Programs", applications);
    folders.sendto =
        recordedor(registry, thive::currentuser, shellfolderskey, "SendTo", applications);
    return folders;
}

std::string withtrailingslash(std::string_view folder) {
    return withouttrailingslash(folder) + "/";
}

std::string withouttrailingslash(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    // "/" and "///" both become empty, so withtrailingslash of them gives "/".
    return folder == "/" ? std::string() : std::string(folder);
}

bool staysinside(std::string_view relativename) {
    if (relativename.empty() || relativename.front() == '/' ||
        relativename.find('\\') != std::string_view::npos)
        return false;
    // Checked part by part, so "a/../b" fails while "a..b" passes.
    for (const auto& part : std::filesystem::path(relativename))
        if (part == "..")
            return false;
    return true;
}

std::filesystem::path homefolder() {
    if (const char* value = std::getenv("HOME"); value && *value)
        return value;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

bool holdshome(const std::filesystem::path& folder) {
    const std::filesystem::path path = resolved(folder);
    // An empty path or a root counts as holding the home folder.
    if (path.empty() || path == path.root_path())
        return true;
    const std::filesystem::path home = homefolder();
    if (home.empty())
        return false;
    const std::filesystem::path homepath = resolved(home);
    // `path` holds the home folder when every part of it begins the home folder's path.
    auto h = homepath.begin();
    // With home "/home/u", "/home" holds it, but "/home/u/app" does not, since "app" has no part
    // to match.
    for (auto p = path.begin(); p != path.end(); ++p, ++h) {
        if (p->empty())
            continue; // the empty last part of a path that ends with "/"
        if (h == homepath.end() || *p != *h)
            return false;
    }
    return true;
}

std::string expandfolder(std::string_view typed) {
    // Only "~" and "~/..." are expanded; "~user" stays as typed.
    if (typed == "~" || typed.starts_with("~/"))
        return homefolder().string() + std::string(typed.substr(1));
    return std::string(typed);
}

std::string folderproblem(std::string_view typed) {
    const std::string folder = expandfolder(typed);
    if (folder.empty() || folder.front() != '/')
        return "フォルダはフルパス（/ で始まるパス）で指定して下さい。";
    if (holdshome(folder))
        return "ホームフォルダとその上のフォルダにはインストールできません。";
    return {};
}
