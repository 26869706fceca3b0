#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lha {

// What the reader tells of one entry of an archive.
struct tentry {
    std::string name; // as stored, "/" between folders
    std::int64_t mtime = 0;
    bool directory = false;
    bool regular = false; // a plain file (links and devices are neither)
};

// Called per entry with the entry and its bytes (empty for everything but regular files). Answers
// false to stop the walk.
using tvisitor = std::function<bool(const tentry& entry, std::span<const std::uint8_t> data)>;

// Walks an LHA archive (-lh0-, -lh4- to -lh7-, -lhd-, headers of level 0 to 2) in order. Answers
// true when the whole archive was read without damage; a damaged entry ends the walk with
// false. Every entry's data is checked against its CRC before it is handed over.
bool readarchive(std::span<const std::uint8_t> archive, const tvisitor& visit,
                 std::string* error = nullptr);
bool readarchive(const std::filesystem::path& archive, const tvisitor& visit,
                 std::string* error = nullptr);

// A walk that hands each entry's bytes over in pieces as they are expanded, so that no member is
// ever held whole: `begin` is called first (false stops the walk), then `data` with each piece
// of a regular file in order (false stops the walk), then `end` once the bytes are complete and
// their CRC is right. A damaged entry ends the walk with false before its `end`; a walk stopped
// by the visitor answers true.
struct tstreamvisitor {
    std::function<bool(const tentry& entry)> begin;
    std::function<bool(std::span<const std::uint8_t> piece)> data;
    std::function<bool(const tentry& entry)> end;
};
bool streamarchive(const std::filesystem::path& archive, const tstreamvisitor& visit,
                   std::string* error = nullptr);

// A member name made safe to create below a target folder: "\" and "/" both separate folders,
// "." parts are dropped. Empty when the name is absolute, climbs out with "..", or is empty.
std::string safename(std::string_view name);

} // namespace lha
