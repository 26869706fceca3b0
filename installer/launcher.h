#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Freedesktop launchers (".desktop" files), which stand for the shell links of the start menu
// and of the "SendTo" folder.

// The link path with ".desktop" appended unless it already ends with it (in any letter case).
std::filesystem::path launcherpath(std::string_view linkpath);

// A launcher for `target`: Name is the link's file name without ".desktop", Exec the target (a
// document that is not a program is opened through xdg-open), Path its folder, Comment
// "Brimwell Laboratory's Application". False when it cannot be written.
bool createshortcut(const std::filesystem::path& target, std::string_view linkpath);

// The "SendTo" entry: a launcher that file managers offer in "Open with" for the pictures the
// system decodes and for folders; it runs `program` with the chosen paths and stays out of the
// menus.
bool createsendtolauncher(const std::filesystem::path& program, std::string_view linkpath);

// The text of a launcher (exposed for the checks of their syntax).
std::string launchertext(std::string_view name, const std::filesystem::path& target, bool sendto);

inline constexpr std::string_view launchercomment = "Brimwell Laboratory's Application";
