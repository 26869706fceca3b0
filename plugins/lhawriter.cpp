#include "plugins/lhawriter.h"

#include "plugins/lh5encoder.h"
#include "plugins/lhacrc.h"
#include "plugins/lhareader.h"

#include <algorithm>
#include <stdexcept>

namespace lha {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Appends one extended header: its type, its data and the size field of the header after it,
// which the caller fills in (the last one stays 0).
void putextension(std::vector<std::uint8_t>& out, std::uint8_t type, std::string_view data) {
    if (data.size() + 3 > 0xFFFF)
        throw std::length_error("member name too long");
    // The size of this extension goes into the previous size field (the last two bytes so far).
    std::size_t size = data.size() + 3;
    out[out.size() - 2] = static_cast<std::uint8_t>(size);
    out[out.size() - 1] = static_cast<std::uint8_t>(size >> 8);
    out.push_back(type);
    out.insert(out.end(), data.begin(), data.end());
    put16(out, 0);
}

// Appends one member, compressed when `compress` and the result is worth it, else stored.
void appendmember(std::vector<std::uint8_t>& out, const tmember& member, bool compress,
                  bool allowstore) {
    std::vector<std::uint8_t> packed;
    if (compress && !member.data.empty())
        packed = lh5encode(member.data);
    bool stored = packed.empty() || (allowstore && packed.size() >= member.data.size());
    std::span<const std::uint8_t> body =
        stored ? std::span<const std::uint8_t>(member.data) : std::span<const std::uint8_t>(packed);

    std::vector<std::uint8_t> header;
    header.reserve(64);
    put16(header, 0); // total header size, filled in below
    std::string_view method = stored ? "-lh0-" : "-lh5-";
    header.insert(header.end(), method.begin(), method.end());
    put32(header, static_cast<std::uint32_t>(body.size()));
    put32(header, static_cast<std::uint32_t>(member.data.size()));
    put32(header,
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(member.mtime, 0, 0xFFFFFFFFll)));
    header.push_back(0x20); // reserved attribute byte of level-2 headers
    header.push_back(2);    // header level
    put16(header, crc16(member.data));
    header.push_back('U'); // made on a Unix-like system
    put16(header, 0);      // size of the first extended header

    // The header's own check value comes first, filled in once the header is complete.
    putextension(header, 0x00, std::string_view("\0\0", 2));
    std::size_t crcat = header.size() - 4;
    // The path: the file name in its own extension, folders in another with 0xFF between them.
    std::string_view name = member.name;
    std::size_t slash = name.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    putextension(header, 0x01, file);
    if (slash != std::string_view::npos) {
        std::string folders(name.substr(0, slash + 1));
        std::replace(folders.begin(), folders.end(), '/', '\xff');
        putextension(header, 0x02, folders);
    }
    // Unix permissions: a regular file readable by all, writable by its owner.
    putextension(header, 0x50, std::string_view("\xa4\x81", 2));
    // A header whose size has a low byte of 0 would read as the end-of-archive mark: one byte
    // of padding avoids it, as other LHA archivers do.
    if ((header.size() & 0xFF) == 0)
        header.push_back(0);
    if (header.size() > 0xFFFF)
        throw std::length_error("header too long");
    header[0] = static_cast<std::uint8_t>(header.size());
    header[1] = static_cast<std::uint8_t>(header.size() >> 8);
    std::uint16_t check = crc16(header);
    header[crcat] = static_cast<std::uint8_t>(check);
    header[crcat + 1] = static_cast<std::uint8_t>(check >> 8);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
}

// Every compressed member is read back with libarchive's reader before it is kept: that reader
// is stricter than LHA's own about the end of a stream, and a member it cannot read is stored
// instead, so that what we write is read everywhere.
void writemember(std::vector<std::uint8_t>& out, const tmember& member, bool allowstore) {
    if (member.data.size() > 0xFFFFFFFFu)
        throw std::length_error("member too large");
    std::vector<std::uint8_t> single;
    appendmember(single, member, true, allowstore);
    single.push_back(0);
    bool same = false;
    bool whole = readarchive(single, [&](const tentry&, std::span<const std::uint8_t> bytes) {
        same = bytes.size() == member.data.size() &&
               std::equal(bytes.begin(), bytes.end(), member.data.begin());
        return true;
    });
    if (whole && same) {
        out.insert(out.end(), single.begin(), single.end() - 1);
        return;
    }
    appendmember(out, member, false, allowstore);
}

} // namespace

std::vector<std::uint8_t> writearchive(std::span<const tmember> members, bool allowstore) {
    std::vector<std::uint8_t> out;
    for (const tmember& member : members)
        writemember(out, member, allowstore);
    out.push_back(0); // end of the archive
    return out;
}

} // namespace lha
