/*
 * Converts frames to and from their wire bytes. encodeframe appends the 40-byte little-endian
 * header and then the text. decodeframe checks the front of a buffer field by field and returns
 * one of three answers: wait for more bytes, take a complete frame and drop `consumed` bytes, or
 * drop the connection. Every multi-byte field goes through readle and writele, so the byte order
 * does not depend on the host.
 */
#include "platform/messageframe.h"

#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t framemagic = 0x4C524E50; // "PNRL" read little-endian

// Builds the value from the last byte down, so p[0] ends up lowest: the bytes 01 02 with count 2
// give 0x0201.
std::uint64_t readle(const std::uint8_t* p, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Emits the lowest byte first, the inverse of readle. Bits above `count` bytes are dropped: 0x1234
// with count 1 writes only 0x34.
void writele(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

tdecoded malformed(const char* problem) {
    tdecoded result;
    result.state = tdecodestate::malformed;
    result.problem = problem;
    return result;
}

} // namespace

tdecoded decodeframe(std::span<const std::uint8_t> bytes) {
    // Check what is already there before waiting for more, so that garbage is refused at once.
    if (bytes.size() >= 4 && readle(bytes.data(), 4) != framemagic)
        return malformed("bad magic");
    // A buffer that is still shorter than the header, and whose first four bytes (if it has them)
    // match, is incomplete: the default tdecoded.
    if (bytes.size() < frameheadersize)
        return {};
    const std::uint8_t* p = bytes.data();
    const std::uint8_t kind = p[4];
    if (kind < 1 || kind > 5)
        return malformed("unknown kind");
    if ((p[5] & ~framebroadcast) != 0 || readle(p + 6, 2) != 0)
        return malformed("reserved bits set");
    const auto target = static_cast<std::uint32_t>(readle(p + 8, 4));
    const auto framekind = static_cast<tframekind>(kind);
    // Replies are built without a target (it stays 0), so the handle range is checked only on
    // requests.
    if (framekind != tframekind::reply && (target == 0 || target > maxwindowhandle))
        return malformed("bad target handle");
    if ((p[5] & framebroadcast) && framekind != tframekind::send)
        return malformed("broadcast flag on a non-send");
    const auto length = static_cast<std::uint32_t>(readle(p + 36, 4));
    if (length > framemaxtext)
        return malformed("oversized text");
    // The length was already checked against framemaxtext, so a huge claimed length is refused
    // rather than waited for. Example: a header claiming 10 bytes with 45 bytes present leaves 5 <
    // 10, which is incomplete.
    if (bytes.size() - frameheadersize < length)
        return {};
    tdecoded result;
    result.state = tdecodestate::complete;
    result.frame.kind = framekind;
    result.frame.flags = p[5];
    result.frame.target = target;
    result.frame.message = static_cast<std::uint32_t>(readle(p + 12, 4));
    result.frame.wparam = readle(p + 16, 8);
    result.frame.lparam = static_cast<std::int64_t>(readle(p + 24, 8));
    result.frame.sequence = static_cast<std::uint32_t>(readle(p + 32, 4));
    result.frame.text.assign(reinterpret_cast<const char*>(p + frameheadersize), length);
    // Header plus text, e.g. 40 + 10 = 50. Any bytes after that belong to the next frame.
    result.consumed = frameheadersize + length;
    return result;
}

void encodeframe(const tframe& frame, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + frameheadersize + frame.text.size());
    writele(out, framemagic, 4);
    out.push_back(static_cast<std::uint8_t>(frame.kind));
    out.push_back(frame.flags);
    writele(out, 0, 2);
    writele(out, frame.target, 4);
    writele(out, frame.message, 4);
    writele(out, frame.wparam, 8);
    writele(out, static_cast<std::uint64_t>(frame.lparam), 8);
    writele(out, frame.sequence, 4);
    writele(out, frame.text.size(), 4);
    out.insert(out.end(), frame.text.begin(), frame.text.end());
}

} // namespace platform
