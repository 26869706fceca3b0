#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {
class tregistry;
}

// The folders the installer works with. Each path ends with "/".
//
// - windows directory: the user's data folder ($XDG_DATA_HOME, else ~/.local/share), home of
//   "kelvane.ini" and of the copy of the installer that serves as the uninstaller;
// - program files directory: the local machine's "ProgramFilesDir" when recorded, else
//   ~/.local/opt;
// - the "Programs" and "SendTo" folders: the current user's "Shell Folders" values when
//   recorded, else $XDG_DATA_HOME/applications, where desktop menus and file managers find
//   launchers.
struct tinstallfolders {
    std::filesystem::path windows;
    std::filesystem::path programfiles;
    std::filesystem::path programs;
    std::filesystem::path sendto;

    // The folders of this user, from the environment and the registry store.
    static tinstallfolders current(const platform::tregistry& registry);
};

// A folder path with exactly one trailing "/" (a lone "/" stays itself), and without it.
std::string withtrailingslash(std::string_view folder);
std::string withouttrailingslash(std::string_view folder);

// The user's home folder: $HOME, else the password database's entry; empty when neither names
// one.
std::filesystem::path homefolder();

// Whether removing `folder` would take the home folder with it: the folder (symbolic links
// resolved) is the root, the home folder or a folder above it.
bool holdshome(const std::filesystem::path& folder);

// A folder as the user typed it, with a leading "~" standing for the home folder.
std::string expandfolder(std::string_view typed);
// Why a typed folder cannot be an installation folder (not a full path, or one whose removal
// would take the home folder), in the user's words; empty when it can.
std::string folderproblem(std::string_view typed);

// Whether a name given by the install script stays inside the folder it is relative to: not
// empty, not absolute, no "\" and no ".." part.
bool staysinside(std::string_view relativename);

// The registry keys the installer reads and writes.
inline constexpr std::string_view currentversionkey =
    "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr std::string_view shellfolderskey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr std::string_view uninstallkey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr std::string_view peruserkey = "software\\Brimwell LAB.\\";
inline constexpr std::string_view startmenufolder = "Brimwell Laboratory";
