#include "common/rgbnoiseeffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <chrono>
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
    std::uniform_int_distribution<int> pick(0, 2);
    static constexpr std::uint32_t colours[3] = {0x0000FF, 0x008000, 0xFF0000};

    // The noise picture is made row by row, top first, and each row is blended as it is made.
    std::uint32_t pen = 0; // black before the first segment
    std::uint32_t next = colours[0];
    int offset = -1;
    // Each segment covers [from, to): lines include their start and exclude their end.
    auto segment = [&](std::uint8_t* row, int from, int to, std::uint32_t colour) {
        for (int x = std::max(from, 0); x < std::min(to, w); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour);
        }
    };
    blendrows(picture, amount * 0.01L, [&](int, const std::uint8_t*, std::uint8_t* row) {
        segment(row, offset - 8, offset, pen);
        for (int x = offset; x <= w;) {
            x += 8;
            pen = next;
            segment(row, x - 8, x, pen);
            next = colours[pick(random)];
        }
        offset = offset == -1 ? 4 : -1;
        return static_cast<const std::uint8_t*>(row);
    });
}
