/*
 * Exercises the picture effects on small 24-bit bitmaps from two helpers: filled paints one colour
 * everywhere, and numbered gives pixels their own colours so that moves can be traced. Each test
 * runs an effect in place and reads back pixels, palette entries, formats or raw pixel bytes. It
 * compares them with values worked out by hand from the 40-bit real rounding and channel
 * truncation checked first. Several tests compare pixelbase pointers: a copy shares its source's
 * pixel storage until one side is written, so an effect that does nothing must leave the pointer
 * equal.
 */
#include "common/bitmaperror.h"
#include "common/bitmapex.h"
#include "common/dibpixels.h"
#include "common/effects.h"
#include "common/sixbytereal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Red sits in the low byte, then green, then blue, so rgb(1, 2, 3) is 0x030201; every pixel
// comparison below uses this layout.
constexpr std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r | g << 8 | b << 16);
}

// Bit count and size are set before writablerecord is taken, every pixel is written through that
// record, and changed is called once after all the writes rather than per pixel.
tbitmapex filled(int w, int h, std::uint32_t colour) {
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(w);
    b.setheight(h);
    tinternaldib& r = b.writablerecord();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r.setpixel(x, y, colour);
        }
    }
    b.changed();
    return b;
}

// Each pixel a different colour, so that moves are visible.
tbitmapex numbered(int w, int h) {
    // Starts from a black picture of the right size and format, then overwrites every pixel with a
    // colour built from its own x and y.
    tbitmapex b = filled(w, h, 0);
    tinternaldib& r = b.writablerecord();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r.setpixel(x, y, rgb(x, y, x * 16 + y));
        }
    }
    return b;
}

} // namespace

// Checks the 40-bit real: tosixbytereal lands 0.3 slightly above 0.3 but within 1e-12, and
// truncatechannel cuts toward zero and clamps to 0..255, so -3.5 gives 0 and 300 gives 255.
TEST(sixbytereal, roundsto40bitsandtruncates) {
    EXPECT_GT(tosixbytereal(0.3L), 0.3L); // 0.3 is held as 0.3000000000002
    EXPECT_LT(tosixbytereal(0.3L) - 0.3L, 1e-12L);
    EXPECT_EQ(truncatechannel(254.99999999999997L), 255); // within the 40-bit rounding
    EXPECT_EQ(truncatechannel(254.9999L), 254);
    EXPECT_EQ(truncatechannel(-3.5L), 0);
    EXPECT_EQ(truncatechannel(300.0L), 255);
    EXPECT_EQ(blendchannel(tosixbytereal(0.3L), 255, 0), 178); // 0.7 x 255 truncated
    struct tcase {
        long double ratio;
        int a, b, expected;
    };
    // Each case is a x (1 - ratio) + b x ratio truncated. A half of 0 and 255 gives 127 in either
    // order, ratios 0 and 1 pick a or b exactly, and equal channels stay put at any ratio: 0.3 of
    // 100 toward 0 is exactly 70.
    for (const tcase c : {tcase{0.5L, 0, 255, 127},
                          {0.5L, 255, 0, 127},
                          {0.0L, 77, 200, 77},
                          {1.0L, 77, 200, 200},
                          {0.01L, 255, 255, 255},
                          {0.3L, 255, 255, 255},
                          {0.3L, 100, 0, 70},
                          {0.3L, 0, 100, 30}}) {
        EXPECT_EQ(blendchannel(tosixbytereal(c.ratio), c.a, c.b), c.expected)
            << static_cast<double>(c.ratio) << " " << c.a << " " << c.b;
    }
    // The table is indexed by a << 8 | b and must hold the blendchannel result for that pair, so
    // entry 255 << 8 | 0 is the same 178 as above.
    tblendtable table;
    makeblendtable(tosixbytereal(0.3L), table);
    EXPECT_EQ(table[255 << 8 | 0], 178);
    EXPECT_EQ(table[100 << 8 | 0], 70);
}

// Pictures of different sizes make both calls return false, and the target keeps its colour.
TEST(effects, blendofdifferentsizesanswersfalse) {
    tbitmapex a = filled(4, 4, rgb(10, 20, 30));
    tbitmapex b = filled(4, 5, rgb(200, 200, 200));
    EXPECT_FALSE(blend(a, b, 0.5L));
    EXPECT_FALSE(blendcopies(a, b, 0.5L));
    EXPECT_EQ(a.pixel(0, 0), rgb(10, 20, 30));
}

TEST(effects, blendmixeseverychannel) {
    // Blue is 255 in both pictures and must stay 255, while red and green each move by a 0.3 blend
    // in opposite directions.
    tbitmapex a = filled(3, 2, rgb(0, 100, 255));
    tbitmapex b = filled(3, 2, rgb(255, 0, 255));
    ASSERT_TRUE(blend(a, b, 0.3L));
    EXPECT_EQ(a.pixel(2, 1), rgb(76, 70, 255)); // 0.3 x 255 = 76.5, 0.7 x 100 = 69.99..98 -> 70
}

// Blending palette pictures converts both to 8 bits and mixes the colours into the palette. Black
// blended half with (200, 100, 50) truncates to (100, 50, 25).
TEST(effects, blendofpalettepicturesendsineightbits) {
    tbitmapex a = filled(4, 4, rgb(0, 0, 0));
    a.setpixelformat(kind4bit);
    tbitmapex b = filled(4, 4, rgb(200, 100, 50));
    ASSERT_TRUE(blend(a, b, 0.5L));
    EXPECT_EQ(a.pixelformatkind(), kind8bit);
    EXPECT_EQ(b.pixelformatkind(), kind8bit);
    EXPECT_EQ(readcolours(a.record())[5], rgb(100, 50, 25));

    // Blending copies leaves the overlay alone and still changes the target.
    tbitmapex c = filled(4, 4, rgb(0, 0, 0));
    // An 8-bit RLE target is blended too, and the const overlay keeps its 24-bit format.
    c.setpixelformat(kind8bitrle);
    const tbitmapex overlay = filled(4, 4, rgb(200, 100, 50));
    ASSERT_TRUE(blendcopies(c, overlay, 0.5L));
    EXPECT_EQ(overlay.pixelformatkind(), kind24bit);
    EXPECT_EQ(readcolours(c.record())[0], rgb(100, 50, 25));
}

// The filter blends 0.3 of its colour into each pixel. For white under red 0x0000FF, red stays 255
// while green and blue become 0.7 x 255 = 178.5, truncated to 178.
TEST(effects, colorfilter) {
    tbitmapex white = filled(2, 2, rgb(255, 255, 255));
    colorfilter(white, 0x0000FF);
    EXPECT_EQ(white.pixel(1, 1), rgb(255, 178, 178));
    tbitmapex black = filled(2, 2, 0);
    colorfilter(black, static_cast<std::int32_t>(0x80000001)); // desktop teal 0x808000
    EXPECT_EQ(black.pixel(0, 0), rgb(0, 38, 38));              // 0.3 x 128 = 38.4
}

// Each pixel becomes the truncated mean of its channels: (10 + 20 + 31) / 3 = 20.33 gives 20, and
// (255 + 255 + 254) / 3 = 254.67 gives 254.
TEST(effects, monochrome) {
    tbitmapex b = filled(2, 1, rgb(10, 20, 31));
    b.setpixel(1, 0, rgb(255, 255, 254));
    monochrome(b);
    EXPECT_EQ(b.pixel(0, 0), rgb(20, 20, 20));
    EXPECT_EQ(b.pixel(1, 0), rgb(254, 254, 254));
    // A palette picture comes out as 24 bits with the same grey rule: (30 + 60 + 90) / 3 = 60.
    tbitmapex palette = filled(2, 1, rgb(30, 60, 90));
    palette.setpixelformat(kind8bit);
    monochrome(palette);
    EXPECT_EQ(palette.pixelformatkind(), kind24bit);
    EXPECT_EQ(palette.pixel(1, 0), rgb(60, 60, 60));
}

// Rows go in a period of four: rows 0 and 1 are light, rows 2 and 3 dark. The column at x = 1
// shows both rules, e.g. light green 0.95 x 100 + 0.05 x 255 = 107.75, truncated to 107.
TEST(effects, interlace) {
    tbitmapex b = filled(2, 8, rgb(255, 255, 255));
    for (int y = 0; y < 8; ++y) {
        b.setpixel(1, y, rgb(0, 100, 254));
    }
    interlace(b);
    for (int y = 0; y < 8; ++y) {
        const bool dark = y % 4 >= 2;
        EXPECT_EQ(b.pixel(0, y), dark ? rgb(252, 252, 252) : rgb(255, 255, 255)) << y;
        const std::uint32_t other = b.pixel(1, y);
        if (dark) { // 0.95 x c
            EXPECT_EQ(other, rgb(0, 95, 241)) << y;
        } else { // 0.95 x c + 0.05 x 255, within range
            EXPECT_EQ(other, rgb(12, 107, 254)) << y;
        }
    }
}

TEST(effects, rotate) {
    const tbitmapex source = numbered(3, 2);
    struct tcase {
        int angle;
        int w, h;
        // Where the old pixel (x, y) lands.
        std::pair<int, int> (*to)(int x, int y);
    };
    // Each mapping sends the old pixel (x, y) of the 3 by 2 source to its new place; quarter turns
    // swap width and height.
    const std::vector<tcase> cases = {
        {90, 2, 3, [](int x, int y) { return std::pair(2 - 1 - y, x); }},
        {180, 3, 2, [](int x, int y) { return std::pair(3 - 1 - x, 2 - 1 - y); }},
        {270, 2, 3, [](int x, int y) { return std::pair(y, 3 - 1 - x); }},
    };
    for (const tcase& c : cases) {
        // Each angle starts from a fresh copy, so the turns do not add up.
        tbitmapex b(source);
        rotate(b, c.angle);
        ASSERT_EQ(b.width(), c.w) << c.angle;
        ASSERT_EQ(b.height(), c.h) << c.angle;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const auto [nx, ny] = c.to(x, y);
                EXPECT_EQ(b.pixel(nx, ny), source.pixel(x, y)) << c.angle << " " << x << "," << y;
            }
        }
    }
    tbitmapex quarter(source);
    rotate(quarter, 90);
    EXPECT_EQ(quarter.pixel(1, 0), source.pixel(0, 0)); // top right is the old top left
    // Only 90, 180 and 270 turn the picture: 0, 45, 360 and even -90 and 450 are not normalised
    // and leave the shared pixels untouched.
    for (int angle : {0, 45, 360, -90, 450}) {
        tbitmapex b(source);
        rotate(b, angle);
        EXPECT_EQ(b.pixelbase(), source.pixelbase()) << angle; // not even copied
    }
}

// Checks every pixel of a 130 by 67 picture after a quarter turn, using the same mapping as the 90
// degree case above.
TEST(effects, rotatelargepicturesacrosstiles) {
    const tbitmapex source = numbered(130, 67);
    tbitmapex turned(source);
    rotate(turned, 90);
    int wrong = 0;
    for (int y = 0; y < 67; ++y)
        for (int x = 0; x < 130; ++x)
            wrong += turned.pixel(67 - 1 - y, x) != source.pixel(x, y);
    EXPECT_EQ(wrong, 0);
    // Turning by 270 and then 90 must give back every byte of datasize, row padding included.
    tbitmapex b(source);
    rotate(b, 270);
    rotate(b, 90);
    EXPECT_EQ(0, std::memcmp(b.pixelbase(), source.pixelbase(), source.record().datasize()));
}

// A 24-bit negative inverts each channel: (0, 100, 255) becomes (255, 155, 0).
TEST(effects, negative) {
    tbitmapex b = filled(3, 2, rgb(0, 100, 255));
    negative(b);
    EXPECT_EQ(b.pixel(2, 1), rgb(255, 155, 0));
    // A row of 3 pixels is 9 bytes, stored in 12, so byte 9 is the first padding byte of the first
    // row and must not be inverted.
    EXPECT_EQ(b.pixelbase()[9], 0); // row padding stays 0

    tbitmapex palette = filled(3, 1, rgb(10, 10, 10));
    palette.setpixel(1, 0, rgb(250, 0, 0));
    // In a 4-bit picture only the pixel index is inverted, by xor with 0x0F, and the palette
    // entries stay as they were.
    palette.setpixelformat(kind4bit);
    const std::uint32_t index = palette.pixel(1, 0);
    const std::uint32_t entry = palette.paletteentry(1);
    negative(palette);
    EXPECT_EQ(palette.pixel(1, 0), index ^ 0x0F);
    EXPECT_EQ(palette.paletteentry(1), entry);

    // An RLE picture is first unpacked to plain 8 bits, and then its index is inverted over all
    // eight bits.
    tbitmapex rle = filled(4, 2, rgb(10, 10, 10));
    rle.setpixelformat(kind8bitrle);
    negative(rle);
    EXPECT_EQ(rle.pixelformatkind(), kind8bit);
    EXPECT_EQ(rle.pixel(3, 1), 0xFFu);
}

TEST(effects, rgbnoise) {
    const tbitmapex black = filled(20, 3, 0);
    // Zero and negative amounts change nothing, not even the storage.
    for (int amount : {0, -5}) {
        tbitmapex b(black);
        rgbnoise(b, amount, 1);
        EXPECT_EQ(b.pixelbase(), black.pixelbase()) << amount;
    }
    tbitmapex fifty(black);
    tbitmapex eighty(black);
    // The same seed 7 at 50 and at 80 gives identical bytes, so for this black picture the result
    // does not grow beyond amount 50.
    rgbnoise(fifty, 50, 7);
    rgbnoise(eighty, 80, 7);
    EXPECT_EQ(0, std::memcmp(fifty.pixelbase(), eighty.pixelbase(), black.record().datasize()));
    // Half of red 0x0000FF, green 0x008000 or blue 0xFF0000, in runs of 8 pixels: columns 0..6,
    // 7..14, 15.. in rows 0 and 2; row 1 is shifted to 0..3, 4..11, 12..19.
    const std::uint32_t allowed[] = {rgb(127, 0, 0), rgb(0, 64, 0), rgb(0, 0, 127)};
    // Every pixel must be one of the three allowed halves; no other mix may appear.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), fifty.pixel(x, y)),
                      std::end(allowed));
        }
    }
    EXPECT_EQ(fifty.pixel(0, 0), rgb(127, 0, 0)); // the first segment is red
    for (int x : {1, 6}) {
        EXPECT_EQ(fifty.pixel(x, 0), fifty.pixel(0, 0));
    }
    for (int x : {8, 14}) {
        EXPECT_EQ(fifty.pixel(x, 0), fifty.pixel(7, 0));
    }
    for (int x : {1, 3}) {
        EXPECT_EQ(fifty.pixel(x, 1), fifty.pixel(0, 1));
    }
    for (int x : {5, 11}) {
        EXPECT_EQ(fifty.pixel(x, 1), fifty.pixel(4, 1));
    }
}

TEST(effects, blur) {
    // One white pixel on a black row makes each pass's spread visible.
    tbitmapex b = filled(24, 1, 0);
    b.setpixel(10, 0, rgb(255, 255, 255));
    tbitmapex half(b);
    blur(half, 50);
    // Right pass: columns 10 and 14 become 127; left pass averages each column with the one
    // four to its right.
    const std::pair<int, int> expected[] = {{6, 63}, {10, 127}, {14, 63}, {2, 0}, {18, 0}};
    for (auto [x, v] : expected) {
        EXPECT_EQ(half.pixel(x, 0), rgb(v, v, v)) << x;
    }
    // Amount 0 leaves the storage shared with b.
    tbitmapex none(b);
    blur(none, 0);
    EXPECT_EQ(none.pixelbase(), b.pixelbase());
    // Above 100 acts as 100: a full blend with the shifted copies, every channel in range.
    tbitmapex full(b);
    tbitmapex over(b);
    blur(full, 100);
    blur(over, 250);
    EXPECT_EQ(0, std::memcmp(full.pixelbase(), over.pixelbase(), b.record().datasize()));
    EXPECT_EQ(full.pixel(10, 0), rgb(255, 255, 255));
}

TEST(effects, padto128) {
    struct tcase {
        int w, h, paddedw, paddedh, left, top;
    };
    // The padded size is each side rounded up to a multiple of 128, and the source is centred with
    // the spare space halved downward. For a width of 129 that gives 256 and a left edge of (256 -
    // 129) / 2 = 63; for a height of 300 it gives 384 and a top of 42.
    for (const tcase c : {tcase{128, 128, 128, 128, 0, 0},
                          {129, 1, 256, 128, 63, 63},
                          {1, 300, 128, 384, 63, 42}}) {
        const tbitmapex source = numbered(c.w, c.h);
        tbitmapex target;
        padto128(target, source);
        ASSERT_EQ(target.width(), c.paddedw);
        ASSERT_EQ(target.height(), c.paddedh);
        EXPECT_EQ(target.pixel(c.left, c.top), source.pixel(0, 0));
        EXPECT_EQ(target.pixel(c.left + c.w - 1, c.top + c.h - 1), source.pixel(c.w - 1, c.h - 1));
    }
    // Every pixel lands in place, top-down sources included; the rest of a new target is black.
    for (int sign : {1, -1}) {
        tbitmapex source = numbered(131, 5);
        // A negative height stores the rows top-down. The copy is made pixel by pixel so both
        // sources show the same picture.
        if (sign < 0) {
            tbitmapex topdown;
            topdown.setbitcount(24);
            topdown.setwidth(131);
            topdown.setheight(-5);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 131; ++x)
                    topdown.setpixel(x, y, source.pixel(x, y));
            source = topdown;
        }
        tbitmapex target;
        padto128(target, source);
        int wrong = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                // The 131 by 5 source in a 256 by 128 target begins at (256 - 131) / 2 = 62 and
                // (128 - 5) / 2 = 61; everything else must be black.
                const bool inside = x >= 62 && x < 62 + 131 && y >= 61 && y < 66;
                wrong += target.pixel(x, y) != (inside ? source.pixel(x - 62, y - 61) : 0u);
            }
        EXPECT_EQ(wrong, 0) << sign;
    }
    // The target is not cleared first, whatever the source's format; a palette source is drawn
    // in its colours.
    {
        // A target that is already 128 by 128 keeps its size and its old pixels around the 2 by 2
        // source placed at (63, 63).
        tbitmapex target = filled(128, 128, rgb(1, 2, 3));
        padto128(target, filled(2, 2, rgb(0, 200, 0)));
        EXPECT_EQ(target.pixel(63, 63), rgb(0, 200, 0));
        EXPECT_EQ(target.pixel(0, 0), rgb(1, 2, 3));
    }
    tbitmapex target = filled(128, 128, rgb(1, 2, 3));
    tbitmapex source = filled(2, 2, rgb(200, 0, 0));
    // A 1-bit source still lands as its palette colour (200, 0, 0), not as an index.
    source.setpixelformat(kind1bit);
    padto128(target, source);
    EXPECT_EQ(target.pixel(63, 63), rgb(200, 0, 0));
    EXPECT_EQ(target.pixel(0, 0), rgb(1, 2, 3));
}

TEST(effects, fontstylepacking) {
    struct tcase {
        tfontstyles styles;
        std::int32_t packed;
    };
    // Each of the four flags has its own hex digit: the first is 1, the second 16, the third 256
    // and the fourth 4096; all four set gives 0x1111 = 4369.
    for (const tcase c : {tcase{{}, 0},
                          {{true, false, false, false}, 1},
                          {{false, true, false, false}, 16},
                          {{false, false, true, false}, 256},
                          {{false, false, false, true}, 4096},
                          {{true, true, true, true}, 4369}}) {
        EXPECT_EQ(packfontstyle(c.styles), c.packed);
        EXPECT_EQ(unpackfontstyle(c.packed), c.styles);
    }
    // 0x2000 is another bit of the fourth digit and reads as the fourth flag off, so only the low
    // bit of each digit counts.
    EXPECT_EQ(unpackfontstyle(0x0111 | 0x2000), (tfontstyles{true, true, true, false}));
}

TEST(effects, blenderrowsmatchtheexactarithmetic) {
    // Every channel pair, for every ratio the effects use (amount x 0.01, 0.3) and a few others.
    std::vector<std::uint8_t> a(65536), b(65536);
    // Array a holds the high byte of i and b the low byte, so one row covers all 65536 channel
    // pairs.
    for (int i = 0; i < 65536; ++i) {
        a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 8);
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // Besides 0.3 and amount x 0.01, the list holds the ends 0 and 1, ratios outside 0..1 and a
    // tiny one, so every path of tblender must match blendchannel.
    std::vector<long double> ratios = {0.3L, 0.0L, 1.0L, 1.5L, -0.25L, 1e-9L};
    for (int amount = 1; amount <= 100; ++amount) {
        ratios.push_back(amount * 0.01L);
    }
    int formulas = 0;
    int narrow = 0;
    for (long double ratio : ratios) {
        // formula and narrowformula report, per ratio, whether the blender took a computed path or
        // its 16-bit variant; the sums only count them.
        const tblender blender(ratio);
        formulas += blender.formula();
        narrow += blender.narrowformula();
        std::vector<std::uint8_t> out = a;
        blender.blendrow(out.data(), b.data(), out.size());
        const long double r = tosixbytereal(ratio);
        for (int i = 0; i < 65536; ++i) {
            ASSERT_EQ(out[static_cast<std::size_t>(i)], blendchannel(r, i >> 8, i & 0xFF))
                << static_cast<double>(ratio) << " " << (i >> 8) << " " << (i & 0xFF);
        }
    }
    EXPECT_GT(formulas, 50); // most ratios take a fast path
    // The counts are printed for information only; only the count of computed paths is asserted.
    std::printf("ratios: %zu, formula: %d, 16-bit formula: %d\n", ratios.size(), formulas, narrow);
}
