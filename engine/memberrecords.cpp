/*
 * Decodes one 428-byte archive member record: 32-bit little-endian numbers at fixed offsets and
 * text fields returned as views into the bytes, so those bytes must outlive the record.
 */
#include "engine/memberrecords.h"

#include <cstring>

namespace {

std::uint32_t readu32(const std::uint8_t* bytes) {
    // Assembles least significant byte first whatever the host's byte order: bytes 01 00 00 00
    // give 1.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string_view readtext(const std::uint8_t* bytes, std::size_t field) {
    const char* text = reinterpret_cast<const char*>(bytes);
    // strnlen stops at the field's end when no zero byte is present, so a full field never runs
    // into the next one.
    return {text, ::strnlen(text, field)};
}

} // namespace

tmemberrecord readmemberrecord(const std::uint8_t* bytes) {
    tmemberrecord record;
    record.method = readtext(bytes, 8);
    record.position = readu32(bytes + 8);
    record.compressedsize = readu32(bytes + 12);
    record.filesize = readu32(bytes + 16);
    record.timestamp = static_cast<std::int32_t>(readu32(bytes + 20));
    record.path = readtext(bytes + 24, 200);
    record.filename = readtext(bytes + 224, 200);
    record.crc = readu32(bytes + 424);
    return record;
}
