/*
 * Greys a picture in place: after conversion to 24 bits, each pixel's three bytes are summed and
 * all three replaced by a third of the sum, looked up in a table built once.
 */
#include "common/monochromeeffect.h"

#include "common/bitmapex.h"
#include "common/diagnosticlines.h"

#include <array>

void monochrome(tbitmapex& picture) {
    writeline("{RiraroroRE} - Execute Monochrome Effecter");
    picture.setpixelformat(kind24bit);
    static const std::array<std::uint8_t, 766> third = [] {
        std::array<std::uint8_t, 766> t{};
        for (int i = 0; i < 766; ++i) {
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 3);
        }
        return t;
    }();
    tinternaldib& record = picture.writablerecord();
    for (int y = 0; y < record.height(); ++y) {
        std::uint8_t* p = record.row(y);
        for (int x = 0; x < record.width(); ++x, p += 3) {
            // The sum is taken in int, so it reaches 765 without wrapping, the table's last index:
            // 10 + 20 + 31 = 61 gives 20.
            const std::uint8_t v = third[static_cast<std::size_t>(p[0] + p[1] + p[2])];
            p[0] = v;
            p[1] = v;
            p[2] = v;
        }
    }
    picture.changed();
}
