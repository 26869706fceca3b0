#pragma once

#include <filesystem>

namespace platform {

// Moves a file or folder to the user's freedesktop trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash), with the record that lets a file manager restore it. True when it is
// there; false (and the file left where it was) otherwise.
bool sendtorecyclebin(const std::filesystem::path& file);

} // namespace platform
