/*
 * Turns a tinternaldib record into flat pixel arrays of width times height entries, top row first.
 * readindices unpacks palette pictures in one of two ways: it decodes an RLE stream with decoderle
 * and puts the rows back in top-down order, or it unpacks stored 1-, 4- or 8-bit rows through
 * record.row. readcolours copies 24-bit rows straight across. For any other picture it calls
 * readindices and looks each index up in the table from colourtableentries.
 */
#include "common/dibpixels.h"

#include "common/bitmaperror.h"
#include "common/rlecodec.h"

#include <cstring>

std::vector<std::uint8_t> readindices(const tinternaldib& record) {
    const int w = record.width();
    const int h = record.height();
    const int kind = record.pixelformatkind();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (kind == kind4bitrle || kind == kind8bitrle) {
        // decoderle expands the whole stream into one index per pixel, w per row, so rows can be
        // copied as blocks below.
        trledecoded d = decoderle(record.data(), record.bitcount(), w, h);
        // The stream runs in storage order; a bottom-up picture stores its last row first.
        for (int y = 0; y < h; ++y) {
            const int stored = record.bottomup() ? h - 1 - y : y;
            std::memcpy(out.data() + static_cast<std::size_t>(y) * w,
                        d.indices.data() + static_cast<std::size_t>(stored) * w,
                        static_cast<std::size_t>(w));
        }
        return out;
    }
    // Anything else that is compressed, and any 24-bit picture, cannot be read as indices; the
    // switch below assumes uncompressed 1-, 4- or 8-bit rows.
    if (record.header().compression != 0 || kind == kind24bit) {
        throw tbitmaperror("bitmap: not an uncompressed palette picture");
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* r = record.row(y);
        std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * w;
        switch (record.bitcount()) {
        case 8:
            std::memcpy(o, r, static_cast<std::size_t>(w));
            break;
        case 4:
            for (int x = 0; x < w; ++x) {
                // The high nibble is the left pixel: x = 5 reads r[2] & 0x0F, x = 4 reads r[2] >>
                // 4.
                o[x] = (x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4;
            }
            break;
        default:
            for (int x = 0; x < w; ++x) {
                // Only 1-bit rows reach here; the most significant bit is the leftmost pixel, so x
                // = 10 reads bit 5 of r[1].
                o[x] = (r[x >> 3] >> (7 - (x & 7))) & 1;
            }
            break;
        }
    }
    return out;
}

std::vector<std::uint32_t> colourtableentries(const tinternaldib& record) {
    std::vector<std::uint32_t> table(256, 0);
    const auto t = record.colourtable();
    // Capped at 256 so the loop stays inside the table; entries past `used` stay 0, so an index
    // beyond the colours used reads as black.
    const int used = record.coloursused() < 256 ? record.coloursused() : 256;
    for (int i = 0; i < used; ++i) {
        // Entries are stored blue, green, red, reserved: bytes 0x10, 0x20, 0x30 give 0x00102030.
        table[i] = t[4 * i + 2] | t[4 * i + 1] << 8 | t[4 * i] << 16;
    }
    return table;
}

std::vector<std::uint32_t> readcolours(const tinternaldib& record) {
    const int w = record.width();
    const int h = record.height();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (record.pixelformatkind() == kind24bit) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* r = record.row(y);
            std::uint32_t* o = out.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x, r += 3) {
                // Stored pixels are blue, green, red, so the same swap as the colour table
                // applies.
                o[x] = r[2] | r[1] << 8 | r[0] << 16;
            }
        }
        return out;
    }
    const std::vector<std::uint8_t> indices = readindices(record);
    const std::vector<std::uint32_t> table = colourtableentries(record);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Every index is a byte, below 256, so the lookup never leaves the 256-entry table.
        out[i] = table[indices[i]];
    }
    return out;
}
