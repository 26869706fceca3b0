#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Whether code or settings may be read from a folder: the folder and every folder above it must
// be real folders owned by us or by root. The folder itself must not be writable by group or
// others; a folder above it may be only when it has the sticky bit (as /tmp has), which keeps
// others from renaming or removing what is ours. Symbolic links on the way are followed, and the
// folder they lead to is the one checked.
//
// Answers why the folder must not be trusted ("/x/y is owned by user 1001"), or an empty text
// when it may be. A missing folder is reported as such.
std::string untrustedfolder(const std::filesystem::path& folder);

// Whether a file (a plug-in, a hive) may be read: a regular file owned by us or by root and not
// writable by group or others. Answers why not, or an empty text.
std::string untrustedfile(const std::filesystem::path& file);

// The home folder of the effective user: $HOME when set, else the password database's entry.
// Empty when neither names one; a shared folder is never put in its place.
std::filesystem::path homedirectory();

} // namespace platform
