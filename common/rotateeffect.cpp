#include "common/rotateeffect.h"

#include "common/bitmapex.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <cstring>
#include <vector>

void rotate(tbitmapex& picture, int angle) {
    // The line is written even when the angle leaves the picture as it is.
    writeline("{RiraroroRE} - Execute Rotate Effecter");
    if (angle <= 0 || angle > 359 || angle % 90 != 0) {
        return;
    }
    picture.setpixelformat(kind24bit);
    const tinternaldib& old = picture.record();
    const int w = old.width();
    const int h = old.height();
    auto turned = std::make_unique<tinternaldib>();
    if (angle == 180) {
        turned->allocate(w, h, 0, 24);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* from = old.row(y);
            std::uint8_t* to = turned->row(h - 1 - y) + 3 * static_cast<std::ptrdiff_t>(w - 1);
            for (int x = 0; x < w; ++x, from += 3, to -= 3) {
                std::memcpy(to, from, 3);
            }
        }
    } else {
        turned->allocate(h, w, 0, 24);
        // Columns become rows a strip at a time: each source row gives three bytes to each of
        // the strip's target rows, which are all written front to back, so the strip's rows and
        // the source rows pass through the cache once.
        std::vector<std::uint8_t*> to(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            to[static_cast<std::size_t>(x)] = turned->row(angle == 90 ? x : w - 1 - x);
        constexpr int strip = 16, lookahead = 16;
        for (int sx = 0; sx < w; sx += strip) {
            const int ex = std::min(sx + strip, w);
            for (int y = 0; y < h; ++y) {
                // 90: (x, y) goes to (h - 1 - y, x); 270: to (y, w - 1 - x).
                const std::ptrdiff_t column =
                    3 * static_cast<std::ptrdiff_t>(angle == 90 ? h - 1 - y : y);
                const std::uint8_t* p = old.row(y) + 3 * static_cast<std::ptrdiff_t>(sx);
                // Going down a column the hardware does not guess the next row: ask for the
                // strip's bytes a few rows ahead.
                if (y + lookahead < h)
                    __builtin_prefetch(old.row(y + lookahead) +
                                       3 * static_cast<std::ptrdiff_t>(sx));
                for (int x = sx; x < ex; ++x, p += 3) {
                    std::uint8_t* q = to[static_cast<std::size_t>(x)] + column;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                }
            }
        }
    }
    picture.takerecord(std::move(turned));
}
