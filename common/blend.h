#pragma once

#include "common/sixbytereal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class tbitmapex;

// Blends `overlay` into `target`: every channel becomes trunc((1 - r) x target + r x overlay),
// with r held as a six-byte real. Pictures of different sizes answer false and change nothing.
// Palette pictures (any kind below 24 bits) are converted, both of them, to 24 bits first and to
// 8 bits at the end. Channel results are kept within 0..255 for any ratio.
bool blend(tbitmapex& target, tbitmapex& overlay, long double ratio);

// Blends copies of both pictures and makes the target take the result only on success, so the
// target is never left half-changed and the overlay is never converted.
bool blendcopies(tbitmapex& target, const tbitmapex& overlay, long double ratio);

// The blend arithmetic for one ratio, applied to runs of channel bytes. The exact results come
// from a table of every channel pair; when they can be reproduced by one integer formula
// a + (((b - a) x m + bias) >> 22), checked against that table for all 65536 pairs, the rows
// are blended with that formula, which vectorises.
class tblender {
public:
    explicit tblender(long double ratio);
    // a[i] = blend(a[i], b[i]) for n bytes.
    void blendrow(std::uint8_t* a, const std::uint8_t* b, std::size_t n) const;
    std::uint8_t channel(int a, int b) const {
        return (*table_)[static_cast<std::size_t>(a << 8 | b)];
    }
    bool formula() const { return formula_; }
    bool narrowformula() const { return formula_ && narrow_; }

private:
    std::unique_ptr<tblendtable> table_;
    bool formula_ = false;
    std::int32_t m_ = 0;
    std::int32_t bias_ = 0;
    bool narrow_ = false; // the same formula fits 16-bit lanes
    std::int16_t m16_ = 0;
    std::int16_t bias16_ = 0;
};

// Blends a row-wise overlay into the picture, as `blend` does with a whole overlay picture:
// `overlayrow(y, row, buffer)` answers the overlay's row y (blue, green, red per pixel, width x 3
// bytes), either its own memory or `buffer` filled with it, given the picture's row y before
// blending. Palette pictures are converted to 24 bits first and to 8 bits at the end.
using toverlayrow =
    std::function<const std::uint8_t*(int y, const std::uint8_t* row, std::uint8_t* buffer)>;
void blendrows(tbitmapex& picture, long double ratio, const toverlayrow& overlayrow);
