/*
 * Tests for tinternaldib, the in-memory bitmap record. They cover its default state, allocation
 * and the checks on it, and reading BMP data from bytes, streams and packed DIB blocks. The
 * reader's rules are checked too: colour tables are normalised to four-byte entries under a
 * 40-byte header, 16- and 32-bit pixels become 24-bit, and RLE8 data stays compressed. The helpers
 * `loaded` and `load` wrap `loadfrombytes`, and the fixtures `tdib` and `bmpfile` build the input
 * files. Several tests also check that a load or allocate that throws leaves the earlier picture
 * untouched.
 */
#include "common/bitmaperror.h"
#include "common/dibpixels.h"
#include "common/internaldib.h"
#include "dibfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using fixtures::bmpfile;
using fixtures::tdib;

namespace {

// Builds a fresh record from the file bytes and returns it by value; any tbitmaperror from
// loadfrombytes reaches the caller.
tinternaldib loaded(const std::vector<std::uint8_t>& file) {
    tinternaldib r;
    r.loadfrombytes(file);
    return r;
}

// Loads into an existing record, so a test can check what that record still holds after the load
// throws.
void load(tinternaldib& r, const std::vector<std::uint8_t>& file) {
    r.loadfrombytes(file);
}

// Narrows each int to std::uint8_t through the vector's range constructor, so byte tables can be
// written as plain int literals.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
    return std::vector<std::uint8_t>(v.begin(), v.end());
}

} // namespace

// One 8-bit pixel needs one byte, but the row is padded to four, which gives a datasize of 4.
TEST(internaldib, newrecordisonebyoneeightbitwithtwoblackcolours) {
    tinternaldib r;
    EXPECT_EQ(r.width(), 1);
    EXPECT_EQ(r.height(), 1);
    EXPECT_EQ(r.bitcount(), 8);
    EXPECT_EQ(r.coloursused(), 2);
    EXPECT_EQ(r.paletteentry(0), 0u);
    EXPECT_EQ(r.paletteentry(1), 0u);
    EXPECT_EQ(r.datasize(), 4);
    EXPECT_TRUE(r.changed());
}

// The cases are zero width, zero height, colour counts outside 0 to 256, and 16 or 32 bits, which
// allocate refuses. The last is 70000 by 70000 at 3 bytes a pixel, about 14.7 billion bytes, well
// beyond what 32 bits can count.
TEST(internaldib, allocaterejectsbadarguments) {
    struct tcase {
        int w, h, colours, bits;
    };
    for (const tcase c : {tcase{0, 1, 0, 24},
                          {1, 0, 0, 24},
                          {1, 1, -1, 8},
                          {1, 1, 257, 8},
                          {1, 1, 0, 16},
                          {1, 1, 0, 32},
                          {70000, 70000, 0, 24}}) {
        // Each case starts from a known 3 by 2, 24-bit picture, so the checks after the throw show
        // that nothing was overwritten.
        tinternaldib r;
        r.allocate(3, 2, 0, 24);
        EXPECT_THROW(r.allocate(c.w, c.h, c.colours, c.bits), tbitmaperror)
            << c.w << "x" << c.h << " " << c.bits;
        EXPECT_EQ(r.width(), 3);
        EXPECT_EQ(r.bitcount(), 24);
    }
}

// A negative height marks the rows as top-down: height() reports 3, the header keeps -3, and row 0
// starts at pixels(). Five 24-bit pixels take 15 bytes, padded to a stride of 16, which gives a
// datasize of 48.
TEST(internaldib, allocatesetsstrideandrowordertopdownorbottomup) {
    tinternaldib r;
    r.allocate(5, -3, 0, 24); // 15 bytes of pixels, rows padded to 16
    EXPECT_EQ(r.stride(), 16);
    EXPECT_EQ(r.datasize(), 48);
    EXPECT_EQ(r.height(), 3);
    EXPECT_EQ(r.header().height, -3);
    EXPECT_EQ(r.row(0), r.pixels());
    // Five 1-bit pixels fit in one byte, padded to 4. With three bottom-up rows, row 0 sits at
    // offset 2 × 4 = 8.
    r.allocate(5, 3, 0, 1);
    EXPECT_EQ(r.stride(), 4);
    EXPECT_EQ(r.row(0), r.pixels() + 8); // bottom-up: the top row is stored last
}

// The valid file is 2 by 2 at 24 bits: 6 bytes a row, padded to 8, so 16 pixel bytes. Each
// malformed variant below changes one field of it.
TEST(internaldib, readerrejectsmalformedfiles) {
    tdib good;
    good.width = 2;
    good.height = 2;
    good.pixels.assign(16, 0x55);
    const std::vector<std::uint8_t> valid = bmpfile(good);

    struct tcase {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    std::vector<tcase> cases;
    {
        auto f = valid;
        f[0] = 'X';
        cases.push_back({"signature", f});
    }
    // A file-size field of 0 is read as the real size (see the BMP reader's tests); a field
    // that is wrong otherwise still fails.
    cases.push_back({"file size below headers", bmpfile(good, 40)});
    // 54 + 8 covers the headers and only one of the two 8-byte rows.
    cases.push_back({"file size below rows", bmpfile(good, 54 + 8)});
    cases.push_back(
        {"truncated pixels", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)});
    cases.push_back(
        {"truncated header", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 30)});
    // The reader turns these header sizes away; the sizes accepted later in this file are 12, 40,
    // 52, 56, 108 and 124.
    for (std::uint32_t size : {0u, 16u, 64u, 100u, 200u}) {
        tdib d = good;
        d.headersize = size;
        cases.push_back({"header size", bmpfile(d)});
    }
    for (std::uint16_t bits : {0, 2, 3, 15, 33, 48}) {
        tdib d = good;
        d.bits = bits;
        cases.push_back({"bit count", bmpfile(d)});
    }
    // The file-size field is set to 0xFFFFFFFF so that only the dimensions are wrong. INT32_MIN is
    // a height with no positive counterpart in 32 bits.
    for (auto [w, h] :
         {std::pair{0, 2}, {-2, 2}, {2, 0}, {2, INT32_MIN}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
        tdib d = good;
        d.width = w;
        d.height = h;
        cases.push_back({"dimensions", bmpfile(d, 0xFFFFFFFF)});
    }
    {
        // Bitfields with a zero green mask.
        tdib d = good;
        d.bits = 16;
        d.compression = 3;
        d.masks = {0xF800, 0, 0x1F};
        cases.push_back({"zero mask", bmpfile(d)});
    }
    {
        tdib d = good;
        d.compression = 1; // RLE8 on a 24-bit picture
        cases.push_back({"compression", bmpfile(d)});
    }
    {
        // 0x40000000 entries of 4 bytes each comes to 2^32 bytes, which wraps to zero in 32-bit
        // arithmetic.
        tdib d = good;
        d.bits = 8;
        d.clrused = 0x40000000; // a colour table far beyond the file
        cases.push_back({"colour table", bmpfile(d)});
    }

    // Every case must throw and still leave the 7-pixel-wide picture with its marked pixel.
    for (const tcase& c : cases) {
        tinternaldib r;
        r.allocate(7, 1, 0, 24);
        r.setpixel(3, 0, 0x123456);
        EXPECT_THROW(load(r, c.file), tbitmaperror) << c.name;
        // A failed load keeps the previous picture.
        EXPECT_EQ(r.width(), 7) << c.name;
        EXPECT_EQ(r.pixel(3, 0), 0x123456u) << c.name;
    }
}

// A clrused of 0 means 2^bits entries for paletted pictures. A count of 300 keeps 256 but the
// reader still skips all 1200 bytes. A 24-bit file can carry an optional table, as with clrused 2.
// A 12-byte header implies three-byte entries, so 16 entries take 48 bytes.
TEST(internaldib, colourtablesizes) {
    struct tcase {
        std::uint32_t headersize;
        std::uint16_t bits;
        std::uint32_t clrused;
        int tablebytes; // in the file
        int expectedused;
    };
    for (const tcase c : {tcase{40, 8, 0, 1024, 256},
                          {40, 8, 300, 1200, 256},
                          {40, 4, 0, 64, 16},
                          {40, 1, 0, 8, 2},
                          {40, 8, 3, 12, 3},
                          {40, 24, 0, 0, 0},
                          {40, 24, 2, 8, 2},
                          {12, 4, 0, 48, 16},
                          {12, 24, 0, 0, 0}}) {
        tdib d;
        d.headersize = c.headersize;
        d.bits = c.bits;
        d.clrused = c.clrused;
        d.width = 4;
        d.height = 1;
        // Table byte i holds i × 7 truncated to a byte, so the bytes of entry 1 can be predicted.
        for (int i = 0; i < c.tablebytes; ++i) {
            d.table.push_back(static_cast<std::uint8_t>(i * 7));
        }
        d.pixels.assign(static_cast<std::size_t>(tinternaldib::stridefor(4, c.bits)), 0x11);
        tinternaldib r = loaded(bmpfile(d));
        EXPECT_EQ(r.coloursused(), c.expectedused) << c.headersize << "/" << c.bits;
        EXPECT_EQ(r.header().size, 40);
        if (c.expectedused > 0) {
            // Entry 1 starts at byte `step`. For step 4 the bytes are 28, 35 and 42, so
            // paletteentry(1) is 42 | 35 << 8 | 28 << 16, with red in the low byte.
            const int step = c.headersize == 12 ? 3 : 4;
            // Entry 1 is stored blue, green, red, 0 whatever the file's entry size.
            const std::uint32_t b = static_cast<std::uint8_t>(step * 7);
            const std::uint32_t g = static_cast<std::uint8_t>((step + 1) * 7);
            const std::uint32_t red = static_cast<std::uint8_t>((step + 2) * 7);
            EXPECT_EQ(r.paletteentry(1), red | g << 8 | b << 16) << c.headersize << "/" << c.bits;
            if (c.headersize == 12) {
                // Byte 7 is the fourth byte of entry 1.
                EXPECT_EQ(r.colourtable()[7], 0); // widened triples get a zero fourth byte
            }
        }
        // Pixel bytes of 0x11 show that the whole table was skipped, including the 1200-byte one
        // of which only 256 entries were kept.
        EXPECT_EQ(r.row(0)[0], 0x11) << "pixels follow a skipped table";
    }
}

// The colour values put red in the low byte. For 555 white, 0x7FFF has each 5-bit field at 31, and
// 31 << 3 = 0xF8 in each channel. For 32 fields, the word 0x11223344 with red mask 0xFF000000
// yields red 0x11, green 0x22 and blue 0x33, which gives 0x332211.
TEST(internaldib, sixteenandthirtytwobitsbecometwentyfour) {
    struct tcase {
        const char* name;
        std::uint32_t headersize;
        std::uint16_t bits;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        std::vector<std::uint8_t> row; // one pixel, padded
        std::uint32_t expected;        // colour value
    };
    const std::vector<tcase> cases = {
        {"555 white", 40, 16, 0, {}, bytes({0xFF, 0x7F, 0, 0}), 0xF8F8F8},
        {"555 red", 40, 16, 0, {}, bytes({0x00, 0x7C, 0, 0}), 0x0000F8},
        {"565 green", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, bytes({0xE0, 0x07, 0, 0}), 0x00FC00},
        {"565 blue", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, bytes({0x1F, 0x00, 0, 0}), 0xF80000},
        {"32 default", 40, 32, 0, {}, bytes({0x11, 0x22, 0x33, 0x44}), 0x112233},
        {"32 fields",
         40,
         32,
         3,
         {0xFF000000, 0xFF0000, 0xFF00},
         bytes({0x44, 0x33, 0x22, 0x11}),
         0x332211},
        {"v4 565", 108, 16, 3, {0xF800, 0x07E0, 0x001F}, bytes({0x00, 0xF8, 0, 0}), 0x0000F8},
        {"v5 32", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF}, bytes({1, 2, 3, 4}), 0x010203},
        {"v3 52", 52, 16, 3, {0x7C00, 0x03E0, 0x001F}, bytes({0x1F, 0, 0, 0}), 0xF80000},
        {"v3 56", 56, 32, 0, {}, bytes({9, 8, 7, 6}), 0x090807},
    };
    for (const tcase& c : cases) {
        tdib d;
        d.headersize = c.headersize;
        d.bits = c.bits;
        d.compression = c.compression;
        d.masks = c.masks;
        d.width = 1;
        // The row is stored twice so that a two-row picture is read. Once converted, one 24-bit
        // pixel takes 3 bytes padded to a stride of 4, so datasize is 8, and byte 3 of the row
        // must be zero padding.
        d.height = 2;
        d.pixels = c.row;
        d.pixels.insert(d.pixels.end(), c.row.begin(), c.row.end());
        tinternaldib r = loaded(bmpfile(d));
        EXPECT_EQ(r.bitcount(), 24) << c.name;
        EXPECT_EQ(r.header().compression, 0u) << c.name;
        EXPECT_EQ(r.stride(), 4) << c.name;
        EXPECT_EQ(r.datasize(), 8) << c.name;
        EXPECT_EQ(r.pixel(0, 1), c.expected) << c.name;
        EXPECT_EQ(r.row(0)[3], 0) << c.name;
    }
}

// Three 32-bit pixels convert to 9 bytes, padded to a stride of 12.
TEST(internaldib, thirtytwobitrowsarepaddedtofourbytes) {
    tdib d;
    d.bits = 32;
    d.width = 3;
    d.height = 2;
    for (int i = 0; i < 6; ++i) {
        d.pixels.insert(d.pixels.end(), {static_cast<std::uint8_t>(i), 0x80, 0xFF, 0});
    }
    tinternaldib r = loaded(bmpfile(d));
    EXPECT_EQ(r.stride(), 12);
    EXPECT_EQ(r.datasize(), 24);
    // Pixel (2, 0) is the last pixel stored, i = 5: blue 5, green 0x80, red 0xFF. Byte 9 is the
    // padding of the first stored row.
    EXPECT_EQ(r.pixel(2, 0), 0xFF | 0x80 << 8 | 5u << 16); // top row is the last stored
    EXPECT_EQ(r.pixels()[9], 0);
}

// Runs every allocatable depth in both row orders. Paletted pictures get 2^bits colours and 24-bit
// ones none. The expected file length is 54 + 4 per colour + datasize.
TEST(internaldib, savethenloadisbyteexact) {
    for (int bits : {1, 4, 8, 24}) {
        for (int height : {3, -3}) {
            tinternaldib r;
            r.allocate(5, height, bits == 24 ? 0 : 1 << bits, bits);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    r.setpixel(x, y, static_cast<std::uint32_t>(x * 37 + y * 101 + 1));
                }
            }
            if (bits != 24) {
                r.setpaletteentry(1, 0x345678);
            }
            std::stringstream s;
            r.savetostream(s);
            const std::string file = s.str();
            EXPECT_EQ(file.size(), 54 + 4 * r.coloursused() + r.datasize());
            // Only the low 16 bits of the little-endian pixel-data offset at byte 10 are compared,
            // which is enough for these small files.
            EXPECT_EQ(static_cast<std::uint8_t>(file[10]) | static_cast<std::uint8_t>(file[11])
                                                                << 8,
                      54 + 4 * r.coloursused());
            tinternaldib back;
            back.loadfromstream(s);
            EXPECT_EQ(back.header(), r.header()) << bits << " " << height;
            EXPECT_TRUE(std::equal(back.colourtable().begin(), back.colourtable().end(),
                                   r.colourtable().begin()));
            ASSERT_EQ(back.datasize(), r.datasize());
            EXPECT_EQ(0, std::memcmp(back.pixels(), r.pixels(), r.datasize()));

            // The packed DIB carries the same picture.
            tinternaldib packed;
            // The packed DIB form must reload to the same header and pixel bytes.
            packed.loadfrompackeddib(r.savetopackeddib());
            EXPECT_EQ(packed.header(), r.header());
            EXPECT_EQ(0, std::memcmp(packed.pixels(), r.pixels(), r.datasize()));
        }
    }
}

// The reader ignores the stored offset and takes the pixels straight after the two-entry table.
// Saving writes 54 + 2 × 4 = 62.
TEST(internaldib, savewritesoffsetafterthetablewhateverthefilehad) {
    tdib d;
    d.bits = 8;
    d.clrused = 2;
    d.table = fixtures::greytable(2);
    d.pixels = bytes({1, 0, 0, 0});
    std::vector<std::uint8_t> file = bmpfile(d);
    file[10] = 200; // a bogus pixel-data offset is ignored
    tinternaldib r = loaded(file);
    EXPECT_EQ(r.pixel(0, 0), 1u);
    const std::vector<std::uint8_t> saved = r.savetobytes();
    EXPECT_EQ(saved[10], 54 + 8);
}

// The RLE8 bytes decode as: four pixels of index 1, end of line, two of 2, two of 3, end of
// bitmap. The first decoded line is the bottom row, so the indices read top row first are 2,2,3,3
// then 1,1,1,1. pixel() throws on compressed data, and the saved file ends with the same 10 bytes.
TEST(internaldib, rleeightstayscompressed) {
    tdib d;
    d.bits = 8;
    d.compression = 1;
    d.width = 4;
    d.height = 2;
    d.clrused = 4;
    d.table = fixtures::greytable(4);
    d.pixels = bytes({4, 1, 0, 0, 2, 2, 2, 3, 0, 1});
    tinternaldib r = loaded(bmpfile(d));
    EXPECT_EQ(r.pixelformatkind(), kind8bitrle);
    EXPECT_EQ(r.datasize(), 10);
    EXPECT_THROW(r.pixel(0, 0), tbitmaperror);
    EXPECT_EQ(readindices(r), bytes({2, 2, 3, 3, 1, 1, 1, 1}));
    const std::vector<std::uint8_t> saved = r.savetobytes();
    EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), saved.end() - 10));
}

// Nine 4-bit pixels take 5 bytes, padded to 8. The high nibble of 0xAB is pixel 0, so pixel 1 is
// 0xB. Coordinates outside 0 to 8 in x, and outside 0 in y, throw.
TEST(internaldib, pixelaccessperkind) {
    tdib d;
    d.width = 9;
    d.height = 1;
    d.bits = 4;
    d.clrused = 16;
    d.table = fixtures::greytable(16);
    d.pixels = bytes({0xAB, 0, 0, 0, 0, 0, 0, 0});
    tinternaldib r = loaded(bmpfile(d));
    EXPECT_EQ(r.pixel(0, 0), 0xAu);
    EXPECT_EQ(r.pixel(1, 0), 0xBu);
    r.setpixel(1, 0, 0x15); // low nibble only, the other pixel kept
    EXPECT_EQ(r.row(0)[0], 0xA5);
    EXPECT_THROW(r.pixel(9, 0), tbitmaperror);
    EXPECT_THROW(r.pixel(0, 1), tbitmaperror);
    EXPECT_THROW(r.pixel(-1, 0), tbitmaperror);
    EXPECT_THROW(r.setpixel(0, -1, 0), tbitmaperror);

    // At 1 bit the high bit of byte 0 is pixel 0. Pixel 8 is the high bit of byte 1, and setting
    // it from 5 leaves 0x80 there.
    d.bits = 1;
    d.clrused = 2;
    d.table = fixtures::greytable(2);
    d.pixels = bytes({0x80, 0x00, 0, 0});
    tinternaldib mono = loaded(bmpfile(d));
    EXPECT_EQ(mono.pixel(0, 0), 1u);
    EXPECT_EQ(mono.pixel(1, 0), 0u);
    mono.setpixel(8, 0, 5);
    EXPECT_EQ(mono.row(0)[1], 0x80);
    mono.setpixel(0, 0, 0);
    EXPECT_EQ(mono.row(0)[0], 0);

    // The low byte of the value, 0xAA (red), is stored last of the three bytes and 0xCC (blue)
    // first.
    tinternaldib rgb;
    rgb.allocate(2, 1, 0, 24);
    rgb.setpixel(1, 0, 0x00CCBBAA);
    EXPECT_EQ(rgb.row(0)[3], 0xCC); // blue first
    EXPECT_EQ(rgb.row(0)[5], 0xAA);
    EXPECT_EQ(rgb.pixel(1, 0), 0xCCBBAAu);
}

// setcoloursused accepts 0 only for 24-bit pictures and rejects 257 for both kinds. A value with
// the top bit set is stored as the colour it names, 0x808000, not as the raw value. makepalette
// yields one entry per colour in use and nothing for the 24-bit picture.
TEST(internaldib, colourcountandpaletteentries) {
    tinternaldib rgb;
    rgb.allocate(1, 1, 0, 24);
    EXPECT_NO_THROW(rgb.setcoloursused(0));
    EXPECT_THROW(rgb.setcoloursused(257), tbitmaperror);
    tinternaldib pal;
    pal.allocate(1, 1, 16, 8);
    EXPECT_THROW(pal.setcoloursused(0), tbitmaperror);
    pal.setcoloursused(2);
    EXPECT_EQ(pal.coloursused(), 2);
    EXPECT_THROW(pal.paletteentry(256), tbitmaperror);
    EXPECT_THROW(pal.setpaletteentry(-1, 0), tbitmaperror);
    pal.setpaletteentry(1, static_cast<std::int32_t>(0x80000000 | 1)); // system colour: desktop
    EXPECT_EQ(pal.paletteentry(1), 0x808000u);
    const auto p = pal.makepalette();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->entries().size(), 2u);
    EXPECT_EQ(p->entries()[1], 0x808000u);
    EXPECT_EQ(p->version(), 0x300);
    EXPECT_FALSE(rgb.makepalette());
}

// A clrused of 0 asks for 256 entries, which is 1024 bytes, but only 64 bytes are present, so even
// the whole block is short. The record keeps its default width of 1 each time.
TEST(internaldib, packeddibrejectsshortblocks) {
    tdib d;
    d.width = 4;
    d.height = 4;
    d.bits = 8;
    d.clrused = 0; // a full 256-entry table is expected
    d.table = fixtures::greytable(16);
    d.pixels.assign(16, 1);
    const std::vector<std::uint8_t> whole = fixtures::packeddib(d);
    for (const auto& block : {whole, std::vector<std::uint8_t>{40, 0, 0},
                              std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30)}) {
        tinternaldib r;
        EXPECT_THROW(r.loadfrompackeddib(block), tbitmaperror);
        EXPECT_EQ(r.width(), 1);
    }
    // Four rows with a stride of 4 need 16 bytes, so 15 fails and 16 loads.
    d.clrused = 16;
    d.pixels.resize(15); // one byte short of the rows
    tinternaldib r;
    EXPECT_THROW(r.loadfrompackeddib(fixtures::packeddib(d)), tbitmaperror);
    d.pixels.resize(16);
    r.loadfrompackeddib(fixtures::packeddib(d));
    EXPECT_EQ(r.coloursused(), 16);
    EXPECT_EQ(r.pixel(3, 3), 1u);
}

// kindof maps bits and compression to kinds 0 to 5. 1-bit gives 0 with compression 0 or 1, and
// 4-bit with compression 2 gives 2. Any other pairing, and 16 bits, gives -1.
TEST(internaldib, kinds) {
    struct tcase {
        int bits;
        std::uint32_t compression;
        int kind;
    };
    for (const tcase c : {tcase{1, 0, 0},
                          {1, 1, 0},
                          {4, 0, 1},
                          {4, 2, 2},
                          {8, 0, 3},
                          {8, 1, 4},
                          {24, 0, 5},
                          {4, 1, -1},
                          {8, 2, -1},
                          {24, 1, -1},
                          {16, 0, -1}}) {
        EXPECT_EQ(tinternaldib::kindof(c.bits, c.compression), c.kind)
            << c.bits << "/" << c.compression;
    }
}
