#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// One member of an archive as an archive plug-in describes it (the 428-byte record of the plug-in
// interface). The texts point into the block and are cut at their zero or at their field's end,
// whichever comes first.
struct tmemberrecord {
    std::string_view method;
    std::uint32_t position = 0;
    std::uint32_t compressedsize = 0;
    std::uint32_t filesize = 0;
    std::int32_t timestamp = 0;
    std::string_view path;
    std::string_view filename;
    std::uint32_t crc = 0;
};

inline constexpr std::size_t memberrecordsize = 428;

// Walks the records of a block's content in order, 428 bytes at a time, and calls `visit` for
// each until a record whose first byte is 0, the end of the content (a trailing partial record
// is not read) or `visit` answering false.
template <typename F> void walkmemberrecords(std::span<const std::uint8_t> content, F&& visit);

// Reads the record that starts at `bytes` (at least memberrecordsize bytes).
tmemberrecord readmemberrecord(const std::uint8_t* bytes);

template <typename F> void walkmemberrecords(std::span<const std::uint8_t> content, F&& visit) {
    for (std::size_t at = 0; content.size() - at >= memberrecordsize; at += memberrecordsize) {
        if (content[at] == 0)
            return;
        if (!visit(readmemberrecord(content.data() + at)))
            return;
    }
}
