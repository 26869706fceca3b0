#include "common/interlaceeffect.h"

#include "common/bitmapex.h"
#include "common/diagnosticlines.h"
#include "common/sixbytereal.h"

#include <array>

namespace {

using ttable = std::array<std::uint8_t, 256>;

// c -> trunc((1 - r) x c + r x towards) for every channel value c.
ttable channeltable(long double ratio, int towards) {
    ttable t{};
    const long double r = tosixbytereal(ratio);
    for (int c = 0; c < 256; ++c) {
        t[static_cast<std::size_t>(c)] = truncatechannel((1.0L - r) * c + r * towards);
    }
    return t;
}

} // namespace

void interlace(tbitmapex& picture) {
    writeline("{RiraroroRE} - Execute Interlace Effecter");
    picture.setpixelformat(kind24bit);
    // The lightening ratio of pixels that are not pure white is 0.05, the same as the darkening
    // one: the value 5.0 held for it would push every channel below 255 far out of range.
    static const ttable darkwhite = channeltable(0.01L, 0);
    static const ttable darkother = channeltable(0.05L, 0);
    static const ttable lightwhite = channeltable(0.01L, 255);
    static const ttable lightother = channeltable(0.05L, 255);
    tinternaldib& record = picture.writablerecord();
    for (int y = 0; y < record.height(); ++y) {
        const bool dark = (y & 3) >= 2;
        const ttable& white = dark ? darkwhite : lightwhite;
        const ttable& other = dark ? darkother : lightother;
        std::uint8_t* p = record.row(y);
        for (int x = 0; x < record.width(); ++x, p += 3) {
            const ttable& t = (p[0] & p[1] & p[2]) == 0xFF ? white : other;
            p[0] = t[p[0]];
            p[1] = t[p[1]];
            p[2] = t[p[2]];
        }
    }
    picture.changed();
}
