#include "common/blureffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <cstring>

namespace {

// One pass: the picture is blended with a copy of itself drawn onto itself `shift` pixels to the
// right (negative: left); the columns nothing is drawn onto keep their own content. Each row of
// that copy depends on the same row of the picture only, so it is made row by row.
void shiftedpass(tbitmapex& picture, int shift, long double ratio) {
    const int w = picture.width();
    const int n = std::abs(shift);
    blendrows(picture, ratio, [&](int, const std::uint8_t* row, std::uint8_t* buffer) {
        const std::size_t bytes = static_cast<std::size_t>(w) * 3;
        std::memcpy(buffer, row, bytes);
        if (n < w) {
            const std::size_t moved = static_cast<std::size_t>(w - n) * 3;
            if (shift > 0) {
                std::memmove(buffer + 3 * n, row, moved);
            } else {
                std::memmove(buffer, row + 3 * n, moved);
            }
        }
        return static_cast<const std::uint8_t*>(buffer);
    });
}

} // namespace

void blur(tbitmapex& picture, int amount) {
    // The line is written even when the amount leaves the picture as it is.
    writeline("{RiraroroRE} - Execute Blur Effecter");
    if (amount < 1) {
        return;
    }
    const long double ratio = std::min(amount, 100) * 0.01L;
    shiftedpass(picture, 4, ratio);
    shiftedpass(picture, -4, ratio);
}
