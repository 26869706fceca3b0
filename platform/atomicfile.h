#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces a file's content so that a crash, a kill or a full disk leaves either the old or the
// new content, never a mix: the bytes go to a temporary file in the same folder, are flushed to
// the disk, and the temporary file is renamed over the old one. On failure the old file is left
// as it was, the temporary file is removed, and false is returned with a reason in `error`.
// A failure is also reported (reportproblem: standard error unless routed elsewhere) and
// counted, so that a program can end with a non-zero exit code when a save of it failed.
// The new file gets `mode` when it is given (>= 0), else the mode of the file it replaces, or
// 0644 for a new one.
bool writefileatomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string* error = nullptr, int mode = -1);

// How many writefileatomically calls of this process have failed.
int failedwrites();

// Removes the temporary files that saves of `file` killed before their rename left behind
// ("<name>.XXXXXX" beside it): only regular files of ours of that pattern, last changed before
// this process started. Answers how many were removed.
int removeorphanedtemporaries(const std::filesystem::path& file);

// The same for every file of a folder that only the system writes (the profile folder).
int removeorphanedtemporariesin(const std::filesystem::path& folder);

} // namespace platform
