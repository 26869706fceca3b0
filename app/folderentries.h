#pragma once

#include <filesystem>
#include <vector>

// The entries of a folder, in the order the file system gives them. A folder that cannot be
// read, or that vanishes while it is read, gives what was read so far instead of an exception.
std::vector<std::filesystem::directory_entry> folderentries(const std::filesystem::path& folder);
