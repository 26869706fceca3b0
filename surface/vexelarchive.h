#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The error raised by the Vexel Archive reader; its text is the one the user sees in the
// debug file.
class EVexelArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A "Vexel Archive": a 256-byte header (compression word, magic "VXA0", entry count), a table of
// 268-byte entries (data offset, stored size, original size, 256-byte identifier) and the data.
// With compression word 1 every entry is byte-pair encoded.
class TVexelArchive {
public:
    static constexpr std::size_t headersize = 256;
    static constexpr std::size_t entrysize = 268;

    // Reads the entry with the given identifier (compared without regard to ASCII case) from an
    // archive file, or from the archive's bytes. Raises EVexelArchiveError.
    static std::vector<std::uint8_t> read(const std::filesystem::path& archive,
                                          std::string_view identifier);
    static std::vector<std::uint8_t> read(std::span<const std::uint8_t> archive,
                                          std::string_view identifier);
};

// Expands byte-pair encoded blocks (a pair table, a 4-byte little-endian count and the packed
// bytes, block after block) to exactly `originalsize` bytes. Raises EVexelArchiveError on
// malformed input or a size that does not match.
std::vector<std::uint8_t> bytepairexpand(std::span<const std::uint8_t> packed,
                                         std::size_t originalsize);
