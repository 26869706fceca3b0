#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The per-user folder that holds every named object of the system: the message sockets, the
// named mappings and the single-instance locks. It is $XDG_RUNTIME_DIR/panorel.<namespace>, or
// /tmp/panorel-<uid>/<namespace> when XDG_RUNTIME_DIR is unset. Every level that we create is
// made with mode 0700 and checked with lstat to be a real folder owned by us and closed to
// others; a folder that fails the check is never used. The namespace comes from the variable
// PANOREL_NAMESPACE ("default" when unset), so that test runs never see each other's objects.
// Answers an empty path when no safe folder can be had.
std::filesystem::path runtimedirectory();
// The same, with the reason in `problem` when the answer is empty.
std::filesystem::path runtimedirectory(std::string& problem);
// What a program says, and then exits non-zero, when the folder cannot be used: which folder and
// what is wrong with it ("... belongs to user 1001", "... is a symbolic link"). Empty when the
// folder is fine.
std::string runtimedirectoryproblem();

// The name of the environment variable that separates namespaces.
inline constexpr const char* namespacevariable = "PANOREL_NAMESPACE";

// Turns an object name into a file name that stays inside the runtime folder: letters, digits,
// '.', '-' and '_' are kept, every other byte becomes %XX. Names are case-sensitive, as the
// kernel objects they stand for are.
std::string objectfilename(std::string_view prefix, std::string_view name);

} // namespace platform
