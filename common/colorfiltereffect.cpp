#include "common/colorfiltereffect.h"

#include "common/bitmapex.h"
#include "common/blend.h"
#include "common/colortorgb.h"
#include "common/diagnosticlines.h"

#include <cstring>
#include <vector>

void colorfilter(tbitmapex& picture, std::int32_t colour) {
    writeline("{RiraroroRE} - Execute ColorFilter Effecter");
    // The overlay is a picture filled with the colour: every one of its rows is the same row.
    const std::uint32_t rgb = colortorgb(colour);
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(rgb >> 16),
                                 static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb)};
    std::vector<std::uint8_t> filled(static_cast<std::size_t>(picture.width()) * 3);
    for (std::size_t i = 0; i < filled.size(); i += 3) {
        std::memcpy(filled.data() + i, bgr, 3);
    }
    blendrows(picture, 0.3L, [&](int, const std::uint8_t*, std::uint8_t*) {
        return static_cast<const std::uint8_t*>(filled.data());
    });
}
