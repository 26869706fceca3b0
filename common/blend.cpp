#include "common/blend.h"

#include "common/bitmapex.h"
#include "common/dibpixels.h"
#include "common/sixbytereal.h"

#include <memory>

namespace {

bool palettetarget(int kind) {
    return kind != kind24bit;
}

} // namespace

bool blend(tbitmapex& target, tbitmapex& overlay, long double ratio) {
    if (target.width() != overlay.width() || target.height() != overlay.height()) {
        return false;
    }
    // RLE targets are converted like the other palette kinds: their pixels cannot be addressed
    // while compressed.
    const bool palette = palettetarget(target.pixelformatkind());
    if (palette) {
        target.setpixelformat(kind24bit);
        overlay.setpixelformat(kind24bit);
    }
    auto table = std::make_unique<tblendtable>();
    makeblendtable(tosixbytereal(ratio), *table);
    const std::uint8_t* t = table->data();

    tinternaldib& record = target.writablerecord();
    const tinternaldib& over = overlay.record();
    const int w = record.width();
    const int h = record.height();
    const std::size_t bytes = static_cast<std::size_t>(w) * 3;
    // An overlay in a palette kind is read through its colours.
    std::vector<std::uint32_t> colours;
    const bool direct = over.pixelformatkind() == kind24bit;
    if (!direct) {
        colours = readcolours(over);
    }
    std::vector<std::uint8_t> converted(direct ? 0 : bytes);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* a = record.row(y);
        const std::uint8_t* b = nullptr;
        if (direct) {
            b = over.row(y);
        } else {
            const std::uint32_t* c = colours.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                converted[3 * x] = static_cast<std::uint8_t>(c[x] >> 16);
                converted[3 * x + 1] = static_cast<std::uint8_t>(c[x] >> 8);
                converted[3 * x + 2] = static_cast<std::uint8_t>(c[x]);
            }
            b = converted.data();
        }
        for (std::size_t i = 0; i < bytes; ++i) {
            a[i] = t[static_cast<std::size_t>(a[i]) << 8 | b[i]];
        }
    }
    target.changed();
    if (palette) {
        target.setpixelformat(kind8bit);
        overlay.setpixelformat(kind8bit);
    }
    return true;
}

bool blendcopies(tbitmapex& target, const tbitmapex& overlay, long double ratio) {
    tbitmapex first(target);
    tbitmapex second(overlay);
    if (!blend(first, second, ratio)) {
        return false;
    }
    target.assign(first);
    return true;
}
