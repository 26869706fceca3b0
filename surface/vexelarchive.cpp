/*
 * Looks up one entry of a Vexel Archive by identifier and returns its bytes. The span overload
 * checks the header and bounds the entry count by the table's room. It then scans entries in order
 * with an ASCII case-insensitive compare, checks the match's offset and length, and returns the
 * bytes as stored or expanded by bytepairexpand. The path overload reads the whole file into
 * memory and passes it on; every malformed input ends in EVexelArchiveError.
 */
#include "surface/vexelarchive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

const char* const notanarchive = "Vexel Archiveの扱えるデータではありません";
const char* const brokenentry = "Vexel Archiveのデータが壊れています";

std::uint32_t readle32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

char lowerascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded; any other byte, such as part of a multi-byte character, must
// match exactly.
bool sameidentifier(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerascii(a[i]) != lowerascii(b[i]))
            return false;
    return true;
}

// Reads a little input stream with bounds checks; running past the end is a broken entry.
struct reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t byte() {
        if (at >= bytes.size())
            throw EVexelArchiveError(brokenentry);
        return bytes[at++];
    }
};

} // namespace

std::vector<std::uint8_t> bytepairexpand(std::span<const std::uint8_t> packed,
                                         std::size_t originalsize) {
    // Entries are pictures; a size beyond this is a broken table, not a picture.
    if (originalsize > std::size_t{512} << 20)
        throw EVexelArchiveError(brokenentry);
    std::vector<std::uint8_t> out;
    out.reserve(std::min(originalsize, packed.size() * 4));
    reader in{packed};
    std::array<std::uint8_t, 256> left{}, right{};
    // A pair expands to at most the block's whole output, but a table whose pairs refer to each
    // other in a circle never ends: the stack is bounded by the bytes still to come.
    std::vector<std::uint8_t> stack;
    while (!in.done()) {
        for (int i = 0; i < 256; ++i)
            left[i] = static_cast<std::uint8_t>(i);
        // The pair table starts as identity, each code standing for itself. A count byte above 127
        // skips count − 127 codes, left as literals, then reads one entry; otherwise it reads
        // count + 1 entries. An entry is a left byte, followed by a right byte only when left
        // differs from the code: count byte 130 at position 0 skips codes 0 to 2 and reads code 3.
        // The table ends when position reaches exactly 256.
        for (int position = 0;;) {
            int count = in.byte();
            if (count > 127) {
                position += count - 127;
                count = 0;
            }
            if (position == 256)
                break;
            if (position > 256)
                throw EVexelArchiveError(brokenentry);
            for (int i = 0; i <= count; ++i, ++position) {
                if (position >= 256)
                    throw EVexelArchiveError(brokenentry);
                left[position] = in.byte();
                if (left[position] != position)
                    right[position] = in.byte();
            }
            if (position == 256)
                break;
        }
        std::uint32_t size = in.byte();
        size |= static_cast<std::uint32_t>(in.byte()) << 8;
        size |= static_cast<std::uint32_t>(in.byte()) << 16;
        size |= static_cast<std::uint32_t>(in.byte()) << 24;
        // in.at never exceeds the input here, so the subtraction cannot wrap; a block claiming
        // more bytes than remain is rejected before expanding.
        if (size > packed.size() - in.at)
            throw EVexelArchiveError(brokenentry);
        for (std::uint32_t n = 0; n < size; ++n) {
            stack.push_back(in.byte());
            // Expands one packed byte depth-first: right is pushed before left so that left pops
            // first, giving left's expansion followed by right's.
            while (!stack.empty()) {
                const std::uint8_t c = stack.back();
                stack.pop_back();
                if (left[c] == c) {
                    if (out.size() == originalsize)
                        throw EVexelArchiveError(brokenentry);
                    out.push_back(c);
                } else {
                    // Each pending stack byte yields at least one output byte, so an output that
                    // would outgrow originalsize is refused here, before it is produced.
                    if (stack.size() + out.size() > originalsize)
                        throw EVexelArchiveError(brokenentry);
                    stack.push_back(right[c]);
                    stack.push_back(left[c]);
                }
            }
        }
    }
    // A total short of originalsize is as broken as a long one.
    if (out.size() != originalsize)
        throw EVexelArchiveError(brokenentry);
    return out;
}

std::vector<std::uint8_t> TVexelArchive::read(std::span<const std::uint8_t> archive,
                                              std::string_view identifier) {
    if (archive.size() < headersize || std::memcmp(archive.data() + 4, "VXA0", 4) != 0)
        throw EVexelArchiveError(notanarchive);
    // Any compression word other than 1 means entries are stored as is.
    const bool compressed = readle32(archive, 0) == 1;
    const std::uint64_t count = readle32(archive, 8);
    // Dividing rather than multiplying keeps this check free of overflow and puts every table
    // entry inside the archive.
    if (count > (archive.size() - headersize) / entrysize)
        throw EVexelArchiveError(notanarchive);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t entry = headersize + i * entrysize;
        const auto* name = reinterpret_cast<const char*>(archive.data() + entry + 12);
        // The name field is 256 bytes at offset 12 of the entry and need not be null-terminated;
        // strnlen stops at its end.
        const std::string_view stored(name, strnlen(name, 256));
        if (!sameidentifier(stored, identifier))
            continue;
        const std::uint64_t offset = readle32(archive, entry);
        const std::uint64_t storedsize = readle32(archive, entry + 4);
        const std::uint64_t originalsize = readle32(archive, entry + 8);
        const std::uint64_t length = compressed ? storedsize : originalsize;
        // Written as a subtraction so that a large offset plus length cannot wrap past the check.
        if (offset > archive.size() || length > archive.size() - offset)
            throw EVexelArchiveError(brokenentry);
        const auto data = archive.subspan(offset, length);
        if (compressed)
            return bytepairexpand(data, originalsize);
        return {data.begin(), data.end()};
    }
    throw EVexelArchiveError("アーカイブ内には指定されたID '" + std::string(identifier) +
                             "' を持つデータが見つかりません");
}

std::vector<std::uint8_t> TVexelArchive::read(const std::filesystem::path& archive,
                                              std::string_view identifier) {
    std::ifstream in(archive, std::ios::binary);
    if (!in)
        throw EVexelArchiveError(notanarchive);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return read(std::span<const std::uint8_t>(bytes), identifier);
}
