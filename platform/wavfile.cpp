/*
 * Parses a RIFF WAVE image in place. After the 12-byte RIFF/WAVE header it walks chunks, each with
 * an 8-byte header made of a four-letter id and a little-endian size. It reads the format from the
 * "fmt " chunk and returns at the first "data" chunk, with samples as a span into the image. A
 * data chunk before any format chunk, a format other than PCM or values out of range give nothing.
 */
#include "platform/wavfile.h"

#include <cstring>

namespace platform {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint16_t formatpcm = 1;
constexpr std::uint16_t formatextensible = 0xFFFE;

} // namespace

std::optional<twavsound> parsewav(std::span<const std::uint8_t> image) {
    if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 ||
        std::memcmp(image.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    twavsound sound;
    bool formatseen = false;
    std::size_t pos = 12;
    // A whole 8-byte chunk header must remain; fewer trailing bytes end the walk with nothing.
    while (image.size() - pos >= 8) {
        const std::uint8_t* chunk = image.data() + pos;
        const std::uint32_t size = le32(chunk + 4);
        const std::size_t available = image.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both the declared size and the bytes actually present must cover the 16-byte basic
            // format.
            if (size < 16 || available < 16)
                return std::nullopt;
            std::uint16_t format = le16(chunk + 8);
            // The extensible header names the real format in its sub-format GUID's first word.
            if (format == formatextensible && size >= 40 && available >= 40)
                format = le16(chunk + 8 + 24);
            if (format != formatpcm)
                return std::nullopt;
            sound.channels = le16(chunk + 10);
            sound.rate = static_cast<int>(le32(chunk + 12));
            sound.bits = le16(chunk + 22);
            if (sound.channels < 1 || sound.channels > 8 || sound.rate < 1 || sound.rate > 384000 ||
                (sound.bits != 8 && sound.bits != 16 && sound.bits != 24 && sound.bits != 32))
                return std::nullopt;
            formatseen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatseen)
                return std::nullopt;
            std::size_t length = std::min<std::size_t>(size, available);
            // Drops a partial frame: with 2 channels of 16 bits (4 bytes a frame), a length of 10
            // bytes becomes 8.
            length -= length % sound.framebytes();
            sound.samples = image.subspan(pos + 8, length);
            return sound;
        }
        // Chunks are padded to an even length.
        const std::size_t skip = 8 + static_cast<std::size_t>(size) + (size & 1);
        // A declared size reaching past the image stops the walk instead of moving pos beyond the
        // end.
        if (skip > image.size() - pos)
            break;
        pos += skip;
    }
    return std::nullopt;
}

} // namespace platform
