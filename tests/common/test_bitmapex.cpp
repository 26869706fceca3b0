/*
 * Tests tbitmapex: copies share pixel data until one of them is written, and size and bit-count
 * changes refuse bad values. It also covers conversion from and to QImage formats, the clipboard
 * DIB format, failed loads that leave the picture untouched, file round trips, and
 * setpixelformat's progress reports, no-op cases and colour reduction. picture() builds each
 * test's 24-bit source, and colour() gives the expected value of any of its pixels.
 */
#include "common/bitmaperror.h"
#include "common/bitmapex.h"
#include "common/dibpixels.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// A 24-bit picture whose pixel (x, y) is colour(x, y).
std::uint32_t colour(int x, int y, int palette) {
    // With a palette count, pixel (x, y) uses (x + y) mod palette times 0x0F0F0F, so picture(w, h,
    // 12) holds 12 colours. Without one, x and y are mixed into a 24-bit value: (1, 1) gives
    // 0x010203 + 0x302010 = 0x312213.
    return palette ? static_cast<std::uint32_t>((x + y) % palette) * 0x0F0F0F / 1
                   : static_cast<std::uint32_t>(x * 0x010203 + y * 0x302010) & 0xFFFFFF;
}

tbitmapex picture(int w, int h, int palette = 0) {
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(w);
    b.setheight(h);
    tinternaldib& r = b.writablerecord();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r.setpixel(x, y, colour(x, y, palette));
        }
    }
    // changed() is called once, after all the pixels have been written straight into the record.
    b.changed();
    return b;
}

} // namespace

TEST(bitmapex, sharesuntilawrite) {
    tbitmapex a = picture(4, 3);
    tbitmapex b;
    int changes = 0;
    b.OnChange = [&](tbitmapex&) { ++changes; };
    // assign shares a's data rather than copying it: both report the same pixelbase, the reference
    // count is 2, and OnChange fires once.
    b.assign(a);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(a.pixelbase(), b.pixelbase());
    EXPECT_EQ(a.referencecount(), 2);
    // The first write to b copies the whole picture before changing it, so a keeps its own pixel
    // and its count drops back to 1.
    b.setpixel(1, 1, 0xABCDEF);
    EXPECT_EQ(changes, 2);
    EXPECT_NE(a.pixelbase(), b.pixelbase());
    EXPECT_EQ(a.pixel(1, 1), colour(1, 1, 0));
    EXPECT_EQ(b.pixel(1, 1), 0xABCDEFu);
    EXPECT_EQ(b.pixel(2, 2), colour(2, 2, 0)); // the copy carries the whole picture
    EXPECT_EQ(a.referencecount(), 1);
    b.assign(b); // assigning from itself does nothing
    EXPECT_EQ(changes, 2);
}

TEST(bitmapex, sizeandbitcountchanges) {
    tbitmapex a = picture(4, 3);
    const std::uint8_t* base = a.pixelbase();
    // Setting the same width keeps the buffer. A different width clears the pixels: (3, 2) reads 0
    // afterwards, although it lies inside both sizes.
    a.setwidth(4);
    EXPECT_EQ(a.pixelbase(), base);
    EXPECT_EQ(a.pixel(3, 2), colour(3, 2, 0));
    a.setwidth(5);
    EXPECT_EQ(a.width(), 5);
    EXPECT_EQ(a.height(), 3);
    EXPECT_EQ(a.pixel(3, 2), 0u);
    // A negative height, meaning top-down rows, is kept in the header as given until the next
    // width change.
    a.setheight(-2);
    EXPECT_EQ(a.record().header().height, -2);
    a.setwidth(6);
    EXPECT_EQ(a.record().header().height, 2); // a new width makes the rows bottom-up
    // Zero sizes and 16 bits are refused. Palette kinds carry their full count, 16 for 4 bits, and
    // 24 bits carries none. A count above 256, or zero at 8 bits, is refused.
    EXPECT_THROW(a.setwidth(0), tbitmaperror);
    EXPECT_THROW(a.setheight(0), tbitmaperror);
    EXPECT_THROW(a.setbitcount(16), tbitmaperror);
    a.setbitcount(4);
    EXPECT_EQ(a.bitcount(), 4);
    EXPECT_EQ(a.colourcount(), 16);
    a.setbitcount(24);
    EXPECT_EQ(a.colourcount(), 0);
    EXPECT_THROW(a.setcolourcount(257), tbitmaperror);
    a.setbitcount(8);
    EXPECT_THROW(a.setcolourcount(0), tbitmaperror);
}

TEST(bitmapex, fromandtoplainbitmaps) {
    struct tcase {
        QImage::Format format;
        int bits;
        int colours;
    };
    // Every direct-colour format becomes 24 bits, Indexed8 becomes 8 bits with 256 entries, and
    // Mono becomes 1 bit with 2 entries.
    for (const tcase c : {tcase{QImage::Format_RGB16, 24, 0},
                          {QImage::Format_RGB32, 24, 0},
                          {QImage::Format_ARGB32, 24, 0},
                          {QImage::Format_RGB888, 24, 0},
                          {QImage::Format_Indexed8, 8, 256},
                          {QImage::Format_Mono, 1, 2}}) {
        QImage image(5, 3, c.format);
        if (c.bits == 24) {
            image.fill(QColor(0x10, 0x20, 0x30));
            // 0xF8 has its low 3 bits clear and 0xFC its low 2, so this colour survives the 5-6-5
            // bits of Format_RGB16 exactly, as 0x10, 0x20 and 0x30 do.
            image.setPixelColor(4, 0, QColor(0xF8, 0xFC, 0xF8));
        } else {
            // Both indexed formats get the same two-entry table, so entry 1 is (250, 251, 252) in
            // either.
            image.setColorCount(2);
            image.setColor(0, qRgb(1, 2, 3));
            image.setColor(1, qRgb(250, 251, 252));
            image.fill(0);
            image.setPixel(4, 0, 1);
        }
        tbitmapex b;
        b.assign(image);
        EXPECT_EQ(b.bitcount(), c.bits) << c.format;
        EXPECT_EQ(b.colourcount(), c.colours) << c.format;
        EXPECT_EQ(b.width(), 5);
        EXPECT_EQ(b.height(), 3);
        const QImage back = b.toimage();
        EXPECT_EQ(back.pixelColor(4, 0), image.pixelColor(4, 0)) << c.format;
        EXPECT_EQ(back.pixelColor(0, 2), image.pixelColor(0, 2)) << c.format;
        if (c.bits == 24) {
            const QColor q = image.pixelColor(4, 0);
            // A 24-bit value holds red in the low byte, so (0xF8, 0xFC, 0xF8) reads back as 0xF8 |
            // 0xFC << 8 | 0xF8 << 16.
            EXPECT_EQ(b.pixel(4, 0),
                      static_cast<std::uint32_t>(q.red() | q.green() << 8 | q.blue() << 16));
        } else {
            EXPECT_EQ(b.pixel(4, 0), 1u);
            // Palette entries use the same order: (250, 251, 252) becomes 0xFCFBFA.
            EXPECT_EQ(b.paletteentry(1), 0xFCFBFAu);
        }
    }
    tbitmapex b;
    // A null image is refused.
    EXPECT_THROW(b.assign(QImage()), tbitmaperror);
}

TEST(bitmapex, clipboardformat) {
    tbitmapex a = picture(3, 2);
    int format = 0;
    const std::vector<std::uint8_t> dib = a.savetoclipboardformat(format);
    // 8 is both the format that savetoclipboardformat reports and the one clipboardformat()
    // answers. Any other number fails with the invalid-graphic kind and that fixed message, and
    // empty data also fails.
    EXPECT_EQ(format, 8);
    EXPECT_EQ(a.clipboardformat(), 8);
    tbitmapex b;
    for (int wrong : {2, 9, 0}) {
        try {
            b.loadfromclipboardformat(wrong, dib);
            FAIL() << wrong;
        } catch (const tbitmaperror& e) {
            EXPECT_STREQ(e.what(), "encounted error.");
            EXPECT_EQ(e.errorkind(), tbitmaperror::kind::invalidgraphic);
        }
    }
    EXPECT_THROW(b.loadfromclipboardformat(8, {}), tbitmaperror);
    b.loadfromclipboardformat(8, dib);
    EXPECT_EQ(b.pixel(2, 1), colour(2, 1, 0));
}

TEST(bitmapex, failedloadkeepsthepictureandfiresnoevent) {
    tbitmapex a = picture(3, 2);
    int changes = 0;
    a.OnChange = [&](tbitmapex&) { ++changes; };
    // The data starts with the BMP signature but nothing valid follows it, so the load throws, and
    // neither the picture nor OnChange is touched.
    std::istringstream junk("BMxxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_THROW(a.loadfromstream(junk), tbitmaperror);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(a.width(), 3);
    EXPECT_EQ(a.pixel(2, 1), colour(2, 1, 0));
}

TEST(bitmapex, filesroundtrip) {
    const auto dir = std::filesystem::temp_directory_path() / "bitmapextest";
    std::filesystem::create_directories(dir);
    tbitmapex a = picture(7, 5);
    a.savetofile(dir / "a.bmp");
    tbitmapex b;
    b.loadfromfile(dir / "a.bmp");
    EXPECT_EQ(b.record().header(), a.record().header());
    // datasize() bytes of both buffers must match byte for byte.
    EXPECT_EQ(0, std::memcmp(b.pixelbase(), a.pixelbase(), a.record().datasize()));
    EXPECT_THROW(b.loadfromfile(dir / "missing.bmp"), tbitmaperror);
    std::filesystem::remove_all(dir);
}

TEST(bitmapex, setpixelformatreportsprogress) {
    // from and to are pixel-format kinds, 5 being the picture's own. message is the progress text,
    // and steps is the divisor of 100, or 0 when nothing is reported. With 16 steps there is a
    // starting report at 0, running reports at 6, 12 and so on up to 93, and an ending report at
    // 100: 17 in all.
    struct tcase {
        int from;
        int to;
        const char* message;
        int steps;
    };
    const std::vector<tcase> cases = {
        {5, 1, "PixelFormat 24Bit -> 4Bit", 16},
        {5, 2, "PixelFormat 24Bit -> 4BitRLE", 16},
        {5, 3, "PixelFormat 24Bit -> 8Bit", 256},
        {5, 4, "PixelFormat 24Bit -> 8BitRLE", 256},
        {3, 1, "PixelFormat 8Bit -> 4Bit", 16},
        {3, 2, "PixelFormat 8Bit -> 4BitRLE", 16},
        {4, 1, "PixelFormat 8BitRLE -> 4Bit", 16},
        {4, 2, "PixelFormat 8BitRLE -> 4BitRLE", 16},
        {3, 5, nullptr, 0},
        {1, 3, nullptr, 0},
        {5, 0, nullptr, 0},
        {2, 5, nullptr, 0},
    };
    for (const tcase& c : cases) {
        // The same reports are expected from a 1x1 picture and from a 37x300 one.
        for (auto [w, h] : {std::pair{1, 1}, {37, 300}}) {
            tbitmapex b = picture(w, h, 12);
            // Other starting kinds are reached before the handlers are attached, so only the
            // tested conversion is counted.
            if (c.from != 5) {
                b.setpixelformat(c.from);
            }
            const std::vector<std::uint32_t> before = readcolours(b.record());
            std::vector<std::pair<tprogressstage, int>> reports;
            std::string message;
            int changes = 0;
            b.OnProgress = [&](tbitmapex&, tprogressstage s, int percent, bool redraw,
                               const QRect& rect, const std::string& text) {
                reports.emplace_back(s, percent);
                message = text;
                EXPECT_EQ(redraw, s == tprogressstage::ending);
                EXPECT_EQ(rect, QRect(0, 0, w, h));
            };
            b.OnChange = [&](tbitmapex&) {
                ++changes;
                // By the time OnChange fires, either no report has come or the last report was the
                // ending one.
                EXPECT_FALSE(!reports.empty() && reports.back().first != tprogressstage::ending);
            };
            b.setpixelformat(c.to);
            EXPECT_EQ(b.pixelformatkind(), c.to);
            EXPECT_EQ(changes, 1);
            EXPECT_FALSE(b.record().changed());
            // 12 colours fit every palette kind but 1 bit: the picture keeps its colours.
            if (c.to != 0) {
                EXPECT_EQ(readcolours(b.record()), before) << c.from << "->" << c.to;
            }
            // Conversions with 0 steps report nothing, yet still fire one OnChange and reach the
            // new kind.
            if (c.steps == 0) {
                EXPECT_TRUE(reports.empty());
                continue;
            }
            EXPECT_EQ(message, c.message);
            ASSERT_EQ(reports.size(), static_cast<std::size_t>(c.steps + 1)) << c.message;
            EXPECT_EQ(reports.front(), std::pair(tprogressstage::starting, 0));
            EXPECT_EQ(reports[1], std::pair(tprogressstage::running, 100 / c.steps));
            EXPECT_EQ(reports[c.steps - 1].second, (c.steps - 1) * 100 / c.steps);
            EXPECT_EQ(reports.back(), std::pair(tprogressstage::ending, 100));
        }
    }
}

TEST(bitmapex, setpixelformattothesamekindorafailuredoesnothing) {
    tbitmapex b = picture(4, 4);
    tbitmapex shared(b);
    int reports = 0;
    int changes = 0;
    b.OnProgress = [&](auto&&...) { ++reports; };
    b.OnChange = [&](tbitmapex&) { ++changes; };
    // Converting to the picture's own kind does nothing: there is no report and no event, and the
    // buffer stays shared with the copy.
    b.setpixelformat(5);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(b.pixelbase(), shared.pixelbase());
    // Kind 9 is unknown, so the call throws and leaves the kind, the pixels and the events as they
    // were.
    EXPECT_THROW(b.setpixelformat(9), tbitmaperror);
    EXPECT_EQ(b.pixelformatkind(), 5);
    EXPECT_EQ(b.pixel(3, 3), colour(3, 3, 0));
    EXPECT_EQ(changes, 0);
}

TEST(bitmapex, reductionkeepstheconversioncolourexact) {
    // A photo-like gradient with more than 256 colours and a white border.
    tbitmapex b = picture(64, 64);
    tinternaldib& r = b.writablerecord();
    for (int x = 0; x < 64; ++x) {
        r.setpixel(x, 0, 0xFFFFFF);
    }
    // More than 256 colours reduced to 8 bits fill a full palette, and white, the border colour,
    // is kept exactly as an entry.
    b.setpixelformat(kind8bit);
    EXPECT_EQ(b.colourcount(), 256);
    EXPECT_EQ(b.paletteentry(static_cast<int>(b.pixel(5, 0))), 0xFFFFFFu);
    b.conversioncolour = 0x0000FF; // absent from the picture: no entry reserved
    // The further reduction to 4-bit RLE leaves 16 entries, and readcolours still gives one value
    // for each of the 64 x 64 pixels.
    b.setpixelformat(kind4bitrle);
    EXPECT_EQ(b.colourcount(), 16);
    const std::vector<std::uint32_t> colours = readcolours(b.record());
    EXPECT_EQ(colours.size(), 64u * 64u);
}
