#pragma once

// Small builders of BMP files and packed DIBs for the bitmap tests.

#include <cstdint>
#include <vector>

namespace fixtures {

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v);
    put16(b, v >> 16);
}

struct tdib {
    std::uint32_t headersize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t clrused = 0;
    std::vector<std::uint32_t> masks; // written after a 40-byte header or inside longer ones
    std::vector<std::uint8_t> table;  // colour table bytes as they stand in the file
    std::vector<std::uint8_t> pixels;
};

inline tdib makedib(std::int32_t width, std::int32_t height, std::uint16_t bits,
                    std::vector<std::uint8_t> pixels, std::vector<std::uint8_t> table = {},
                    std::uint32_t clrused = 0, std::uint32_t compression = 0) {
    tdib d;
    d.width = width;
    d.height = height;
    d.bits = bits;
    d.compression = compression;
    d.clrused = clrused;
    d.table = std::move(table);
    d.pixels = std::move(pixels);
    return d;
}

// The info header (and masks) and table, i.e. a packed DIB without its pixels.
inline std::vector<std::uint8_t> headerandtable(const tdib& d) {
    std::vector<std::uint8_t> b;
    put32(b, d.headersize);
    if (d.headersize == 12) {
        put16(b, static_cast<std::uint32_t>(d.width));
        put16(b, static_cast<std::uint32_t>(d.height));
        put16(b, 1);
        put16(b, d.bits);
    } else {
        put32(b, static_cast<std::uint32_t>(d.width));
        put32(b, static_cast<std::uint32_t>(d.height));
        put16(b, 1);
        put16(b, d.bits);
        put32(b, d.compression);
        put32(b, 0);
        put32(b, 2835);
        put32(b, 2835);
        put32(b, d.clrused);
        put32(b, 0);
        if (d.headersize > 40) {
            for (std::size_t i = 0; i < 3; ++i) {
                put32(b, i < d.masks.size() ? d.masks[i] : 0);
            }
            b.resize(d.headersize, 0);
        } else {
            for (std::uint32_t m : d.masks) {
                put32(b, m);
            }
        }
    }
    b.insert(b.end(), d.table.begin(), d.table.end());
    return b;
}

inline std::vector<std::uint8_t> packeddib(const tdib& d) {
    std::vector<std::uint8_t> b = headerandtable(d);
    b.insert(b.end(), d.pixels.begin(), d.pixels.end());
    return b;
}

// A BMP file; `filesize` overrides the size field when not -1.
inline std::vector<std::uint8_t> bmpfile(const tdib& d, std::int64_t filesize = -1) {
    const std::vector<std::uint8_t> body = packeddib(d);
    std::vector<std::uint8_t> b;
    put16(b, 0x4D42);
    put32(b, static_cast<std::uint32_t>(filesize < 0 ? 14 + body.size() : filesize));
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(14 + body.size() - d.pixels.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A grey ramp colour table of n four-byte entries.
inline std::vector<std::uint8_t> greytable(int n) {
    std::vector<std::uint8_t> t;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        t.insert(t.end(), {v, v, v, 0});
    }
    return t;
}

} // namespace fixtures
