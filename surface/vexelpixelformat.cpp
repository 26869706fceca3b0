/*
 * Turns channel masks into shift pairs, which pack 8-bit ARGB values into a layout and widen them
 * back out, and picks a texture layout from a semicolon-separated wish list. Each
 * TVexelPixelFormat analyses its four masks once at construction, so pack and unpack only shift
 * and mask. choosetextureformat splits and trims the wish list, then walks the offered layouts,
 * tracing each one, and keeps the layout that matches the earliest entry.
 */
#include "surface/vexelpixelformat.h"

#include "surface/vexeldebug.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>

namespace {

// For mask 0xF800 the channel gets bits 5, rightshift 3 and leftshift 11, so 255 packs as (255 >>
// 3) << 11 = 0xF800. An empty mask gives bits 0, rightshift 8 and leftshift 0.
TVexelPixelFormat::channel analyse(std::uint32_t mask) {
    TVexelPixelFormat::channel c;
    c.mask = mask;
    c.bits = std::popcount(mask);
    c.rightshift = 8 - std::min(c.bits, 8);
    c.leftshift = mask ? std::countr_zero(mask) : 0;
    return c;
}

std::uint32_t packone(const TVexelPixelFormat::channel& c, std::uint8_t value) {
    if (c.mask == 0)
        return 0;
    return (static_cast<std::uint32_t>(value >> c.rightshift) << c.leftshift) & c.mask;
}

std::uint8_t unpackone(const TVexelPixelFormat::channel& c, std::uint32_t value) {
    // A layout without this channel, such as X8R8G8B8 without alpha, reads back as full scale 255.
    if (c.mask == 0)
        return 255;
    const std::uint32_t v = (value & c.mask) >> c.leftshift;
    if (c.bits >= 8)
        return static_cast<std::uint8_t>(v);
    // Widen by repeating the high bits, so that full scale stays 255.
    std::uint32_t wide = v << (8 - c.bits);
    // Worked 5-bit case: 31 becomes 31 << 3 = 248, then 248 | 248 >> 5 = 255. A 1-bit channel
    // gains one bit per pass, going 128, 192, 224 and so on up to 255.
    for (int filled = c.bits; filled < 8; filled += c.bits)
        wide |= wide >> c.bits;
    return static_cast<std::uint8_t>(wide);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Only PAL8 can match a palette layout, and only one of 8 bits; every other wish rejects palette
// layouts. The RGB form never looks at alpha, so "RGB888" also matches ARGB8888.
bool matches(std::string_view wish, const TVexelPixelFormat& f) {
    auto digits = [](std::string_view s, std::size_t n) {
        if (s.size() != n)
            return false;
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    if (wish == "PAL8")
        return f.palette && f.bitcount == 8;
    if (f.palette)
        return false;
    // The digit check demands exactly four digits after the prefix, so "ARGB44445" or "ARGB4x44"
    // match nothing.
    if (wish.starts_with("ARGB") && digits(wish.substr(4), 4))
        return f.a.bits == wish[4] - '0' && f.r.bits == wish[5] - '0' &&
               f.g.bits == wish[6] - '0' && f.b.bits == wish[7] - '0';
    if (wish.starts_with("RGB") && digits(wish.substr(3), 3))
        return f.r.bits == wish[3] - '0' && f.g.bits == wish[4] - '0' && f.b.bits == wish[5] - '0';
    return false;
}

} // namespace

TVexelPixelFormat::TVexelPixelFormat(int bits, std::uint32_t amask, std::uint32_t rmask,
                                     std::uint32_t gmask, std::uint32_t bmask, bool indexed)
    : bitcount(bits), palette(indexed), a(analyse(amask)), r(analyse(rmask)), g(analyse(gmask)),
      b(analyse(bmask)) {}

std::uint32_t TVexelPixelFormat::pack(std::uint8_t alpha, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) const {
    return packone(a, alpha) | packone(r, red) | packone(g, green) | packone(b, blue);
}

void TVexelPixelFormat::unpack(std::uint32_t value, std::uint8_t& alpha, std::uint8_t& red,
                               std::uint8_t& green, std::uint8_t& blue) const {
    alpha = unpackone(a, value);
    red = unpackone(r, value);
    green = unpackone(g, value);
    blue = unpackone(b, value);
}

TVexelPixelFormat TVexelPixelFormat::surfaceformat() {
    return TVexelPixelFormat(32, 0, 0x00FF0000, 0x0000FF00, 0x000000FF);
}

const std::vector<TVexelPixelFormat>& TVexelPixelFormat::textureformats() {
    // OpenGL keeps no palette-indexed textures, so "PAL8" never matches.
    static const std::vector<TVexelPixelFormat> formats{
        TVexelPixelFormat(32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF), // ARGB8888
        TVexelPixelFormat(32, 0, 0x00FF0000, 0x0000FF00, 0x000000FF),          // RGB888
        TVexelPixelFormat(16, 0, 0xF800, 0x07E0, 0x001F),                      // RGB565
        TVexelPixelFormat(16, 0x8000, 0x7C00, 0x03E0, 0x001F),                 // ARGB1555
        TVexelPixelFormat(16, 0xF000, 0x0F00, 0x00F0, 0x000F),                 // ARGB4444
    };
    return formats;
}

std::optional<TVexelPixelFormat> choosetextureformat(std::string_view wishes,
                                                     std::span<const TVexelPixelFormat> offered) {
    std::vector<std::string_view> list;
    // Every ';' ends an entry, so an empty string or a trailing ';' yields an empty entry, which
    // matches nothing. When end is npos, end - start still reaches the end of the string.
    for (std::size_t start = 0;;) {
        const std::size_t end = wishes.find(';', start);
        list.push_back(trim(wishes.substr(start, end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::optional<TVexelPixelFormat> chosen;
    // chosenrank starts past the last entry, and each later format is tested only against strictly
    // earlier entries, so on equal ranks the format offered first is kept. With "ARGB4444; RGB565"
    // and the textureformats order, RGB565 is chosen at rank 1, then ARGB4444 replaces it at rank
    // 0.
    std::size_t chosenrank = list.size();
    for (const TVexelPixelFormat& f : offered) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "列挙されたテクスチャフォーマット...BitCount=%d Mask=(%.8x,%.8x,%.8x,%.8x)",
                      f.bitcount, f.a.mask, f.r.mask, f.g.mask, f.b.mask);
        vexeltrace(line);
        for (std::size_t rank = 0; rank < chosenrank; ++rank) {
            if (!matches(list[rank], f))
                continue;
            chosen = f;
            chosenrank = rank;
            vexeltrace("第" + std::to_string(rank + 1) + "希望 : " + std::string(list[rank]) +
                       " に合致");
            break;
        }
    }
    if (!chosen)
        vexeltrace(
            "希望のテクスチャフォーマットが見つかりませんでした。デフォルトのフォーマットを使用"
            "します");
    return chosen;
}
