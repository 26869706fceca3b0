#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Element lists are plain line files that their owners load and save whole. Their names
// ("profile/element_directorylist") are relative to the executable's folder; a name that begins
// with "/" is a full path.
std::filesystem::path elementlistpath(std::string_view name);

// The lines of the list; a missing file gives an empty list.
std::vector<std::string> loadelementlist(std::string_view name);

// Saves the list atomically, creating the profile folder if needed; false on failure (the old
// file is kept and a diagnostic line written).
bool saveelementlist(std::string_view name, std::span<const std::string> lines);
