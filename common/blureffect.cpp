#include "common/blureffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <cstring>

namespace {

// A 24-bit copy of the picture drawn onto itself `shift` pixels to the right (negative: left);
// the columns that nothing is drawn onto keep their old content.
tbitmapex shiftedcopy(const tbitmapex& picture, int shift) {
    tbitmapex copy(picture);
    copy.setpixelformat(kind24bit);
    tinternaldib& r = copy.writablerecord();
    const int w = r.width();
    const int n = std::abs(shift);
    if (n < w) {
        const std::size_t moved = static_cast<std::size_t>(w - n) * 3;
        for (int y = 0; y < r.height(); ++y) {
            std::uint8_t* row = r.row(y);
            if (shift > 0) {
                std::memmove(row + 3 * n, row, moved);
            } else {
                std::memmove(row, row + 3 * n, moved);
            }
        }
    }
    return copy;
}

} // namespace

void blur(tbitmapex& picture, int amount) {
    if (amount < 1) {
        return;
    }
    writeline("{RiraroroRE} - Execute Blur Effecter");
    const long double ratio = std::min(amount, 100) * 0.01L;
    tbitmapex right = shiftedcopy(picture, 4);
    blend(picture, right, ratio);
    tbitmapex left = shiftedcopy(picture, -4);
    blend(picture, left, ratio);
}
