#include "common/rgbnoiseeffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

void rgbnoise(tbitmapex& picture, int amount, std::optional<std::uint32_t> seed) {
    amount = std::clamp(amount, 0, 50);
    if (amount == 0) {
        return;
    }
    writeline("{RiraroroRE} - Execute RGB Noise Effecter");
    const int w = picture.width();
    std::mt19937 random(seed.value_or(
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    static constexpr std::uint32_t colours[3] = {0x0000FF, 0x008000, 0xFF0000};

    // The noise picture is made row by row, top first, and each row is blended as it is made.
    std::uint32_t pen = 0; // black before the first segment
    std::uint32_t next = colours[0];
    int offset = -1;
    // Each segment covers [from, to): lines include their start and exclude their end. Whole
    // segments are copied from a ready-made run of 8 pixels of their colour.
    std::uint8_t runs[3][24];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i) {
            runs[c][3 * i] = static_cast<std::uint8_t>(colours[c] >> 16);
            runs[c][3 * i + 1] = static_cast<std::uint8_t>(colours[c] >> 8);
            runs[c][3 * i + 2] = static_cast<std::uint8_t>(colours[c]);
        }
    }
    auto segment = [&](std::uint8_t* row, int from, int to, std::uint32_t colour) {
        if (from >= 0 && to <= w && colour != 0) {
            const int c = colour == colours[0] ? 0 : colour == colours[1] ? 1 : 2;
            std::memcpy(row + 3 * from, runs[c], sizeof runs[c]); // segments are 8 pixels
            return;
        }
        for (int x = std::max(from, 0); x < std::min(to, w); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour);
        }
    };
    // Equal chances of 0, 1 and 2 from the bytes of one 64-bit draw: bytes of 255 are skipped
    // (255 = 3 x 85), the others taken modulo 3.
    std::uint64_t bits = 0;
    int bytesleft = 0;
    auto nextcolour = [&]() {
        for (;;) {
            if (bytesleft == 0) {
                bits = (static_cast<std::uint64_t>(random()) << 32) | random();
                bytesleft = 8;
            }
            const auto byte = static_cast<unsigned>(bits & 0xFF);
            bits >>= 8;
            --bytesleft;
            if (byte < 255) {
                return colours[byte % 3];
            }
        }
    };
    blendrows(picture, amount * 0.01L, [&](int, const std::uint8_t*, std::uint8_t* row) {
        segment(row, offset - 8, offset, pen);
        for (int x = offset; x <= w;) {
            x += 8;
            pen = next;
            segment(row, x - 8, x, pen);
            next = nextcolour();
        }
        offset = offset == -1 ? 4 : -1;
        return static_cast<const std::uint8_t*>(row);
    });
}
