#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Applet files are pictures of at most 4096 × 4096 pixels and short sounds.
inline constexpr std::uint64_t maxappletfile = 128u << 20;

// Reads an applet file (picture or sound) that another program named. The name is opened once,
// without following a symbolic link and without waiting (a FIFO or a device must not block the
// caller), the open descriptor is checked to be a regular file of at most maxappletfile bytes,
// and the bytes are read from that same descriptor, so a file swapped after a check is never
// the one read. Answers nothing, with the reason in `why`, when the file cannot be used.
std::optional<std::vector<std::uint8_t>> readappletfile(std::string_view path,
                                                        std::string* why = nullptr);
