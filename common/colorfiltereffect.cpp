#include "common/colorfiltereffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/colortorgb.h"
#include "common/diagnosticlines.h"

#include <cstring>

void colorfilter(tbitmapex& picture, std::int32_t colour) {
    writeline("{RiraroroRE} - Execute ColorFilter Effecter");
    const std::uint32_t rgb = colortorgb(colour);
    tbitmapex fill;
    fill.setbitcount(24);
    fill.setwidth(picture.width());
    fill.setheight(picture.height());
    tinternaldib& r = fill.writablerecord();
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(rgb >> 16),
                                 static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb)};
    std::uint8_t* row = r.row(0);
    for (int x = 0; x < r.width(); ++x) {
        std::memcpy(row + 3 * x, bgr, 3);
    }
    for (int y = 1; y < r.height(); ++y) {
        std::memcpy(r.row(y), row, static_cast<std::size_t>(r.width()) * 3);
    }
    fill.changed();
    blend(picture, fill, 0.3L);
}
