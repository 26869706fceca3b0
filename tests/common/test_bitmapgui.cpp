// Parts of the bitmap library that need a QGuiApplication: the clipboard, fonts and text,
// shapes drawn through QPainter, and the display metrics. Runs under Xvfb.
#include "common/bitmapclipboard.h"
#include "common/bitmaperror.h"
#include "common/canvasex.h"
#include "common/displaymetrics.h"
#include "common/textmetrics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r | g << 8 | b << 16);
}

tbitmapex blank(int w, int h, int height = 0) {
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(w);
    b.setheight(height != 0 ? height : h);
    return b;
}

int countnonblack(const tbitmapex& b) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            n += b.pixel(x, y) != 0;
        }
    }
    return n;
}

} // namespace

// Saves a picture with one coloured pixel, then loads it into a fresh picture. Counting OnChange
// checks that assignfromclipboard signals exactly once for the whole load, and comparing headers
// checks more than the size.
TEST(bitmapgui, clipboardroundtripasbmp) {
    tbitmapex a = blank(5, 3);
    a.setpixel(4, 2, rgb(1, 2, 3));
    savetoclipboard(a);
    // savetoclipboard must offer the picture under the "image/bmp" MIME type, which is the format
    // the load below reads back.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/bmp"));
    tbitmapex b;
    int changes = 0;
    b.OnChange = [&](tbitmapex&) { ++changes; };
    assignfromclipboard(b);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.record().header(), a.record().header());
    EXPECT_EQ(b.pixel(4, 2), rgb(1, 2, 3));
}

// Tries two kinds of bad clipboard content: plain text, and a "image/bmp" entry whose bytes start
// with "BM" but are not a valid file. In both cases the width stays 2, so a failed load leaves the
// target unchanged.
TEST(bitmapgui, clipboardwithotherdatafails) {
    QGuiApplication::clipboard()->setText("not a picture");
    tbitmapex b = blank(2, 2);
    try {
        assignfromclipboard(b);
        FAIL();
    } catch (const tbitmaperror& e) {
        // The message is compared character for character with what assignfromclipboard throws.
        EXPECT_STREQ(e.what(), "encounted error.");
    }
    EXPECT_EQ(b.width(), 2);
    auto data = std::make_unique<QMimeData>();
    data->setData("image/bmp", QByteArray("BMgarbage-garbage-garbage"));
    // The clipboard takes ownership of the QMimeData, so the unique_ptr gives it up with
    // release().
    QGuiApplication::clipboard()->setMimeData(data.release());
    EXPECT_THROW(assignfromclipboard(b), tbitmaperror);
    EXPECT_EQ(b.width(), 2);
}

// Runs the same drawing on both row orders (height 40 and -40). The text must stay in the upper
// rows and the shapes must land at the same top-based coordinates either way.
TEST(bitmapgui, textandshapesonbothroworders) {
    for (int height : {40, -40}) {
        tbitmapex b = blank(120, 40, height);
        {
            tcanvasex canvas(b);
            canvas.brush.clear = true;
            // Drawn on the black blank picture, white text marks every pixel it touches as
            // non-black, so countnonblack can measure it.
            canvas.fontcolour = 0xFFFFFF;
            canvas.font.setPixelSize(20);
            canvas.textout(2, 2, "Panorel");
            EXPECT_GT(canvas.textwidth("Panorel"), 30);
        }
        const int text = countnonblack(b);
        EXPECT_GT(text, 20) << height;
        // The text lies in the top half: the bottom rows stay black in both row orders.
        for (int x = 0; x < 120; ++x) {
            // With a 20-pixel font drawn at y = 2, row 39, the last of the 40 rows, must not be
            // reached.
            EXPECT_EQ(b.pixel(x, 39), 0u) << height;
        }
        {
            tcanvasex canvas(b);
            canvas.pen.colour = 0x00FF00;
            canvas.brush.colour = 0x00FF00;
            // The right-angled triangle has its corner at (119, 30)–(119, 39), so (118, 38) lies
            // inside it. The ellipse's box is x 0..10 and y 30..40, with its centre near (5, 35).
            // (50, 35) lies between the two shapes and must stay black.
            const QPoint triangle[] = {{100, 30}, {119, 30}, {119, 39}};
            canvas.polygon(triangle);
            canvas.ellipse(0, 30, 10, 40);
        }
        EXPECT_EQ(b.pixel(118, 38), rgb(0, 255, 0)) << height;
        EXPECT_EQ(b.pixel(5, 35), rgb(0, 255, 0)) << height;
        EXPECT_EQ(b.pixel(50, 35), 0u) << height;
    }
}

TEST(bitmapgui, textmetrics) {
    // Uses a named font so the width bounds do not depend on whatever default font the system
    // picks.
    QFont font("Liberation Sans");
    font.setPointSize(12);
    QFont bold = font;
    bold.setBold(true);
    const int width = textwidth("Wallpaper", font);
    EXPECT_GT(width, 40);
    // textwidth gives the same width for the bold copy, so only the family and the size affect the
    // result, not the weight.
    EXPECT_EQ(textwidth("Wallpaper", bold), width); // the style is not taken over
    EXPECT_GT(textheight("Wallpaper", font), 10);
    EXPECT_EQ(textwidth("", font), 0);
    QFont bigger = font;
    bigger.setPointSize(24);
    EXPECT_GT(textwidth("Wallpaper", bigger), width);
}

TEST(bitmapgui, displaymetrics) {
    // Only relations are checked, because the screen size depends on the display the tests run on.
    const tdisplaymetrics m = displaymetrics();
    EXPECT_GT(m.screenwidth, 0);
    EXPECT_GT(m.screenheight, 0);
    EXPECT_LE(m.workright, m.screenwidth);
    EXPECT_LE(m.workbottom, m.screenheight);
    EXPECT_GT(m.workright, m.workleft);
    EXPECT_GE(m.colourdepth, 16);
}

int main(int argc, char** argv) {
    // The QGuiApplication must exist before any test touches the clipboard, fonts or screens. It
    // is created first and lives until RUN_ALL_TESTS returns.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
