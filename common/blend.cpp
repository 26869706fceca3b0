/*
 * Blends one 24-bit picture into another one channel byte at a time. tblender builds the exact
 * table of results for one ratio, then searches for an integer multiply-and-shift formula that
 * reproduces all 65536 entries, first with 16-bit lanes and then with 32-bit ones. blendrow uses
 * the narrowest formula it found, or the table if none was found. blendrows converts palette
 * pictures, makes the record writable, blends each row against whatever row the callback supplies,
 * and converts back at the end. blend and blendcopies build that callback from a whole overlay
 * picture.
 */
#include "common/blend.h"

#include "common/bitmapex.h"
#include "common/dibpixels.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// With m near r x 2^22 and bias 0, a difference d = 10 at ratio 0.5 gives 10 x 2^21 = 20971520,
// which shifts down to 5.
constexpr int shift = 22;

// The formula path: with -mavx2 on machines that have it, the plain loop below becomes 8 or 16
// channels per step.
__attribute__((target_clones("avx2", "default"))) void blendformula(std::uint8_t* a,
                                                                    const std::uint8_t* b,
                                                                    std::size_t n, std::int32_t m,
                                                                    std::int32_t bias) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x = a[i];
        a[i] = static_cast<std::uint8_t>(x + (((b[i] - x) * m + bias) >> shift));
    }
}

// The same with 16-bit lanes: t = high half of ((b - a) x 128) x m16, a + ((t + bias16) >> 6).
__attribute__((target_clones("avx2", "default"))) void blendformula16(std::uint8_t* a,
                                                                      const std::uint8_t* b,
                                                                      std::size_t n, std::int16_t m,
                                                                      std::int16_t bias) {
    for (std::size_t i = 0; i < n; ++i) {
        // The difference is at most 255 x 128 = 32640, so it fits in 16 bits.
        const auto d = static_cast<std::int16_t>((b[i] - a[i]) * 128);
        const auto t = static_cast<std::int16_t>((static_cast<std::int32_t>(d) * m) >> 16);
        a[i] = static_cast<std::uint8_t>(a[i] + (static_cast<std::int16_t>(t + bias) >> 6));
    }
}

// Finds m16 and bias16 for the 16-bit formula, given g[d] = result - a.
bool findformula16(const std::array<int, 511>& g, long double ratio, std::int16_t& m,
                   std::int16_t& bias) {
    // Here m is about ratio x 2^15: the product (d x 128 x m) >> 16 is d x m / 512, and the final
    // >> 6 divides by another 64.
    const auto centre = static_cast<std::int32_t>(ratio * 32768);
    for (std::int32_t candidate = centre - 64; candidate <= centre + 64; ++candidate) {
        if (candidate < 0 || candidate > 32767) {
            continue;
        }
        // The bias must satisfy 64 x g ≤ t + bias ≤ 64 x g + 63 for every d, so low and high
        // narrow to the intersection of all 511 ranges.
        std::int32_t low = INT32_MIN;
        std::int32_t high = INT32_MAX;
        for (int d = -255; d <= 255; ++d) {
            const std::int32_t t = (d * 128 * candidate) >> 16;
            const std::int32_t gd = g[static_cast<std::size_t>(d + 255)];
            low = std::max(low, 64 * gd - t);
            high = std::min(high, 64 * gd + 63 - t);
        }
        // Keeping the bias within ±8000 keeps t + bias inside 16 bits: |t| reaches at most 16319,
        // at d = 255 and m = 32767.
        if (low <= high && low > -8000 && low < 8000) {
            m = static_cast<std::int16_t>(candidate);
            bias = static_cast<std::int16_t>(low);
            return true;
        }
    }
    return false;
}

// Finds m and bias such that a + (((b - a) x m + bias) >> 22) equals the table for every pair.
bool findformula(const tblendtable& table, long double ratio, std::int32_t& m, std::int32_t& bias,
                 std::int16_t& m16, std::int16_t& bias16, bool& narrow) {
    // Written as a negation so that a NaN ratio also fails and the table is used instead.
    if (!(ratio >= 0 && ratio <= 1)) {
        return false;
    }
    // The result must depend on b - a alone: g[d] = result - a for every a.
    std::array<int, 511> g{};
    std::array<bool, 511> seen{};
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const int d = b - a + 255;
            const int v = table[static_cast<std::size_t>(a << 8 | b)] - a;
            // The first pair seen with each difference fixes g; a later pair with the same
            // difference but a different offset means no formula of this shape exists.
            if (!seen[d]) {
                seen[d] = true;
                g[d] = v;
            } else if (g[d] != v) {
                return false;
            }
        }
    }
    narrow = findformula16(g, ratio, m16, bias16);
    // For each d the bias must lie in [g x 2^22 - d x m, (g + 1) x 2^22 - 1 - d x m].
    const auto centre = static_cast<std::int64_t>(ratio * (1 << shift));
    // Only 129 multipliers around ratio x 2^22 are tried, up to and including 2^22 itself.
    for (std::int64_t candidate = centre - 64; candidate <= centre + 64; ++candidate) {
        if (candidate < 0 || candidate > (1 << shift)) {
            continue;
        }
        std::int64_t low = INT64_MIN;
        std::int64_t high = INT64_MAX;
        for (int d = -255; d <= 255; ++d) {
            const std::int64_t gd = g[static_cast<std::size_t>(d + 255)];
            low = std::max(low, gd * (1 << shift) - d * candidate);
            high = std::min(high, (gd + 1) * (1 << shift) - 1 - d * candidate);
        }
        // The products must stay inside 32 bits.
        if (low <= high && 255 * candidate + std::max(std::abs(low), std::abs(high)) < INT32_MAX) {
            m = static_cast<std::int32_t>(candidate);
            bias = static_cast<std::int32_t>(low);
            return true;
        }
    }
    return false;
}

} // namespace

tblender::tblender(long double ratio) : table_(std::make_unique<tblendtable>()) {
    // The rounded ratio is used for both the table and the formula search, so the formula is
    // checked against the very table it replaces.
    const long double r = tosixbytereal(ratio);
    makeblendtable(r, *table_);
    formula_ = findformula(*table_, r, m_, bias_, m16_, bias16_, narrow_);
}

void tblender::blendrow(std::uint8_t* a, const std::uint8_t* b, std::size_t n) const {
    if (formula_ && narrow_) {
        blendformula16(a, b, n, m16_, bias16_);
        return;
    }
    if (formula_) {
        blendformula(a, b, n, m_, bias_);
        return;
    }
    const std::uint8_t* t = table_->data();
    for (std::size_t i = 0; i < n; ++i) {
        // The table is indexed by target byte times 256 plus overlay byte.
        a[i] = t[static_cast<std::size_t>(a[i]) << 8 | b[i]];
    }
}

void blendrows(tbitmapex& picture, long double ratio, const toverlayrow& overlayrow) {
    // RLE pictures are converted like the other palette kinds: their pixels cannot be addressed
    // while compressed.
    const bool palette = picture.pixelformatkind() != kind24bit;
    if (palette) {
        picture.setpixelformat(kind24bit);
    }
    const tblender blender(ratio);
    tinternaldib& record = picture.writablerecord();
    const std::size_t bytes = static_cast<std::size_t>(record.width()) * 3;
    std::vector<std::uint8_t> buffer(bytes);
    for (int y = 0; y < record.height(); ++y) {
        std::uint8_t* row = record.row(y);
        // The callback runs before blendrow writes the row, so it sees the picture's row as it was
        // before blending.
        blender.blendrow(row, overlayrow(y, row, buffer.data()), bytes);
    }
    picture.changed();
    if (palette) {
        picture.setpixelformat(kind8bit);
    }
}

bool blend(tbitmapex& target, tbitmapex& overlay, long double ratio) {
    // The size check comes before any conversion, so mismatched pictures are left entirely
    // untouched.
    if (target.width() != overlay.width() || target.height() != overlay.height()) {
        return false;
    }
    const bool palette = target.pixelformatkind() != kind24bit;
    if (palette) {
        target.setpixelformat(kind24bit);
        overlay.setpixelformat(kind24bit);
    }
    // The overlay's record is taken after its conversion. When the target shares it, the writable
    // record made in blendrows is a separate clone, so this reference still reads the unblended
    // overlay.
    const tinternaldib& over = overlay.record();
    const int w = over.width();
    // An overlay in a palette kind is read through its colours.
    std::vector<std::uint32_t> colours;
    // This happens only when the target was already 24-bit and the overlay was not, since
    // otherwise both were converted above.
    if (over.pixelformatkind() != kind24bit) {
        colours = readcolours(over);
    }
    blendrows(target, ratio, [&](int y, const std::uint8_t*, std::uint8_t* buffer) {
        if (colours.empty()) {
            return static_cast<const std::uint8_t*>(over.row(y));
        }
        const std::uint32_t* c = colours.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            // Each colour's byte at bit 16 goes first, then bit 8, then the low byte, giving the
            // blue, green, red order of a 24-bit row.
            buffer[3 * x] = static_cast<std::uint8_t>(c[x] >> 16);
            buffer[3 * x + 1] = static_cast<std::uint8_t>(c[x] >> 8);
            buffer[3 * x + 2] = static_cast<std::uint8_t>(c[x]);
        }
        return static_cast<const std::uint8_t*>(buffer);
    });
    if (palette) {
        target.setpixelformat(kind8bit);
        overlay.setpixelformat(kind8bit);
    }
    return true;
}

bool blendcopies(tbitmapex& target, const tbitmapex& overlay, long double ratio) {
    // The copies share records with the originals until blend writes to them, and makeunique
    // clones them at that point, so neither original is touched unless the blend succeeds.
    tbitmapex first(target);
    tbitmapex second(overlay);
    if (!blend(first, second, ratio)) {
        return false;
    }
    target.assign(first);
    return true;
}
