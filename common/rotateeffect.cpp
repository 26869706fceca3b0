#include "common/rotateeffect.h"

#include "common/bitmapex.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <cstring>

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
        // Square tiles keep both pictures' rows in the cache while columns become rows.
        constexpr int tile = 64;
        for (int ty = 0; ty < h; ty += tile) {
            for (int tx = 0; tx < w; tx += tile) {
                const int ey = std::min(ty + tile, h);
                const int ex = std::min(tx + tile, w);
                for (int y = ty; y < ey; ++y) {
                    const std::uint8_t* from = old.row(y) + 3 * static_cast<std::ptrdiff_t>(tx);
                    for (int x = tx; x < ex; ++x, from += 3) {
                        // 90: (x, y) goes to (h - 1 - y, x); 270: to (y, w - 1 - x).
                        const int nx = angle == 90 ? h - 1 - y : y;
                        const int ny = angle == 90 ? x : w - 1 - x;
                        std::memcpy(turned->row(ny) + 3 * static_cast<std::ptrdiff_t>(nx), from, 3);
                    }
                }
            }
        }
    }
    picture.takerecord(std::move(turned));
}
