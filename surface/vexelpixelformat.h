#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A pixel layout of a surface or texture, described as DirectDraw-style channel masks, with
// each channel analysed into the shifts that pack an 8-bit value into it.
struct TVexelPixelFormat {
    struct channel {
        std::uint32_t mask = 0;
        int rightshift = 8; // brings an 8-bit value down to the mask's width
        int leftshift = 0;  // moves it to the mask's position
        int bits = 0;
    };

    TVexelPixelFormat() = default;
    TVexelPixelFormat(int bitcount, std::uint32_t amask, std::uint32_t rmask, std::uint32_t gmask,
                      std::uint32_t bmask, bool palette = false);

    int bitcount = 32;
    bool palette = false;
    channel a, r, g, b;

    int bytesperpixel() const { return palette ? 1 : bitcount / 8; }
    // Σ (channel shr right shift) shl left shift over the four channels.
    std::uint32_t pack(std::uint8_t alpha, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) const;
    // The 8-bit channels of a packed value (each widened back to 8 bits).
    void unpack(std::uint32_t value, std::uint8_t& alpha, std::uint8_t& red, std::uint8_t& green,
                std::uint8_t& blue) const;
    bool operator==(const TVexelPixelFormat& other) const {
        return bitcount == other.bitcount && palette == other.palette && a.mask == other.a.mask &&
               r.mask == other.r.mask && g.mask == other.g.mask && b.mask == other.b.mask;
    }

    // The layouts this device layer offers: surfaces are always X8R8G8B8; textures may be any of
    // the list below, each an OpenGL internal format with an exact upload path.
    static TVexelPixelFormat surfaceformat();
    static const std::vector<TVexelPixelFormat>& textureformats();
};

// Picks a texture format from a wish list such as "ARGB4444; RGB565": entries are separated by
// ";" and trimmed; "PAL8" asks for a palette-indexed format, "ARGB" + four digits for those
// alpha, red, green and blue bit counts, "RGB" + three digits for red, green and blue. The
// offered format that matches the earliest entry wins; none when nothing matches (the driver's
// default is used then).
std::optional<TVexelPixelFormat> choosetextureformat(std::string_view wishes,
                                                     std::span<const TVexelPixelFormat> offered);
