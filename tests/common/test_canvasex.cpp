/*
 * Tests tcanvasex drawing onto tbitmapex pictures. A canvas is opened in its own scope: creating
 * it gives the picture its own copy of the pixels, drawing writes straight into them, and OnChange
 * fires once when the canvas is destroyed. The tests cover lines and rectangles, scaling, raster
 * operations, copying a picture onto itself, palette pictures that store the nearest entry, and
 * RLE pictures that are expanded.
 */
#include "common/bitmaperror.h"
#include "common/canvasex.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r | g << 8 | b << 16);
}

// Fills every pixel through writablerecord and then signals once with changed(). The loops use h,
// so a negative height still fills h rows.
tbitmapex blank(int w, int h, std::uint32_t colour = 0, int height = 0) {
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(w);
    b.setheight(height != 0 ? height : h);
    tinternaldib& r = b.writablerecord();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r.setpixel(x, y, colour);
        }
    }
    b.changed();
    return b;
}

} // namespace

TEST(canvasex, drawsintothepixelsandsignalsonce) {
    for (int height : {4, -4}) { // bottom-up and top-down rows
        tbitmapex b = blank(6, 4, 0, height);
        // The copy shares the pixels at first. The canvas must unshare them, so the copy's (0, 1)
        // stays black.
        const tbitmapex before(b);
        int changes = 0;
        b.OnChange = [&](tbitmapex&) { ++changes; };
        {
            tcanvasex canvas(b);
            EXPECT_NE(b.pixelbase(), before.pixelbase()); // made unique first
            canvas.pen.colour = 0x0000FF;
            canvas.moveto(0, 1);
            canvas.lineto(4, 1);
            EXPECT_EQ(canvas.penposition(), QPoint(4, 1));
            EXPECT_EQ(changes, 0);
        }
        EXPECT_EQ(changes, 1);
        // Once the canvas has signalled, the record's own changed flag is cleared again.
        EXPECT_FALSE(b.record().changed());
        for (int x = 0; x < 6; ++x) {
            // lineto from x = 0 to 4 sets x 0..3. A pen colour of 0x0000FF reads back as rgb(255,
            // 0, 0), so both use red in the low byte.
            EXPECT_EQ(b.pixel(x, 1), x < 4 ? rgb(255, 0, 0) : 0u) << x; // end point excluded
        }
        EXPECT_EQ(b.pixel(0, 0), 0u);
        EXPECT_EQ(before.pixel(0, 1), 0u);
    }
}

TEST(canvasex, rectangleoutlineandfill) {
    tbitmapex b = blank(6, 5);
    {
        tcanvasex canvas(b);
        canvas.pen.colour = 0x0000FF;
        canvas.brush.colour = 0x00FF00;
        // The right and bottom edges are exclusive: the outline runs on x 1 and 4 and on y 1 and
        // 3, the brush fills the inside, and (5, 4) stays untouched.
        canvas.rectangle(1, 1, 5, 4);
    }
    EXPECT_EQ(b.pixel(0, 0), 0u);
    EXPECT_EQ(b.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(b.pixel(4, 3), rgb(255, 0, 0));
    EXPECT_EQ(b.pixel(2, 2), rgb(0, 255, 0));
    EXPECT_EQ(b.pixel(5, 4), 0u);
}

TEST(canvasex, stretchingdoubleseachpixel) {
    tbitmapex small = blank(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            small.setpixel(x, y, rgb(x * 60, y * 60, 7));
        }
    }
    tbitmapex big = blank(8, 8);
    // The temporary canvas is destroyed at the end of this full expression, so its change is
    // signalled before the pixels are checked.
    small.draw(*std::make_unique<tcanvasex>(big), QRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(big.pixel(x, y), small.pixel(x / 2, y / 2)) << x << "," << y;
        }
    }
}

TEST(canvasex, rasteroperations) {
    struct tcase {
        trasterop op;
        std::uint32_t expected;
    };
    const std::uint32_t dest = rgb(0xF0, 0x0F, 0x55);
    const std::uint32_t source = rgb(0x3C, 0x3C, 0xFF);
    // Expected values per channel: dstinvert gives ~0xF0 = 0x0F; srcand gives 0xF0 & 0x3C = 0x30
    // and 0x0F & 0x3C = 0x0C; srcpaint gives 0xF0 | 0x3C = 0xFC and 0x0F | 0x3C = 0x3F.
    for (const tcase c : {tcase{trasterop::srccopy, source},
                          {trasterop::dstinvert, rgb(0x0F, 0xF0, 0xAA)},
                          {trasterop::srcand, rgb(0x30, 0x0C, 0x55)},
                          {trasterop::srcpaint, rgb(0xFC, 0x3F, 0xFF)}}) {
        tbitmapex d = blank(3, 3, dest);
        const tbitmapex s = blank(2, 2, source);
        {
            tcanvasex canvas(d);
            canvas.copymode = c.op;
            // The 2 × 2 source at (1, 1) covers x and y 1..2, so (2, 2) is inside it and (0, 0) is
            // outside.
            canvas.draw(1, 1, s);
        }
        EXPECT_EQ(d.pixel(2, 2), c.expected) << static_cast<int>(c.op);
        EXPECT_EQ(d.pixel(0, 0), dest) << "outside the drawn rectangle";
    }
}

TEST(canvasex, overlappingcopyofitself) {
    tbitmapex b = blank(6, 1);
    for (int x = 0; x < 6; ++x) {
        b.setpixel(x, 0, rgb(x, 0, 0));
    }
    {
        tcanvasex canvas(b);
        canvas.draw(2, 0, b);
    }
    // The source is read as it was before writing began. A left-to-right copy that reread its own
    // output would give 0, 1, 0, 1, 0, 1 instead.
    const int expected[] = {0, 1, 0, 1, 2, 3};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(b.pixel(x, 0), rgb(expected[x], 0, 0)) << x;
    }
}

TEST(canvasex, palettepicturestakethenearestentry) {
    tbitmapex b;
    b.setbitcount(4);
    b.setwidth(4);
    b.setheight(2);
    b.setpaletteentry(0, 0x000000);
    b.setpaletteentry(1, 0x0000FF);
    b.setpaletteentry(2, 0xFFFFFF);
    {
        tcanvasex canvas(b);
        // Each drawn colour is stored as the index of the nearest palette entry. b.pixel answers
        // that index, while canvas.pixel answers the entry's colour.
        canvas.pen.colour = 0x1010F0; // nearest to red
        canvas.moveto(0, 0);
        canvas.lineto(3, 0);
        canvas.brush.colour = 0xEEEEEE;
        canvas.fillrect(QRect(0, 1, 4, 1));
        EXPECT_EQ(canvas.pixel(0, 0), 0x0000FFu);
    }
    EXPECT_EQ(b.pixel(0, 0), 1u);
    // The line ends before x = 3, so that pixel keeps index 0.
    EXPECT_EQ(b.pixel(3, 0), 0u);
    EXPECT_EQ(b.pixel(2, 1), 2u);
    EXPECT_EQ(b.paletteentry(1), 0x0000FFu);
}

TEST(canvasex, rlepicturesareexpanded) {
    // Drawing one pixel on an 8-bit RLE picture leaves it in plain 8-bit form afterwards.
    tbitmapex b = blank(4, 2, rgb(9, 9, 9));
    b.setpixelformat(kind8bitrle);
    {
        tcanvasex canvas(b);
        canvas.setpixel(0, 0, 0);
    }
    EXPECT_EQ(b.pixelformatkind(), kind8bit);
}
