#pragma once

#include <filesystem>

namespace platform {

// The folder that holds the running executable, ending in "/". Every program keeps its profile
// directory and finds its plug-ins there.
std::filesystem::path applicationdirectory();

// Points applicationdirectory() at another folder (tests use a scratch folder); an empty path
// returns to the executable's own folder.
void setapplicationdirectory(const std::filesystem::path& directory);

} // namespace platform
