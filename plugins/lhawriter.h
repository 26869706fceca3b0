#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lha {

// One file of an archive: its path inside the archive ("/" between folders), its modification
// time (seconds since 1970) and its bytes.
struct tmember {
    std::string name;
    std::int64_t mtime = 0;
    std::vector<std::uint8_t> data;
};

// An LHA archive of the members in order, with level-2 headers: each member compressed with
// -lh5-, or stored as -lh0- when that is not smaller (or empty). Without `allowstore` every
// non-empty member is compressed. Throws std::length_error for a member whose size or name the
// format cannot hold (4 GiB, 64 KiB).
std::vector<std::uint8_t> writearchive(std::span<const tmember> members, bool allowstore = true);

} // namespace lha
