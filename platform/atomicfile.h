#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces a file's content so that a crash, a kill or a full disk leaves either the old or the
// new content, never a mix: the bytes go to a temporary file in the same folder, are flushed to
// the disk, and the temporary file is renamed over the old one. On failure the old file is left
// as it was, the temporary file is removed, and false is returned with a reason in `error`.
bool writefileatomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string* error = nullptr);

} // namespace platform
