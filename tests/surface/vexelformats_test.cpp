/*
 * Exercises the Vexel surface layer with inputs built byte by byte in memory: small builders
 * assemble archive images, byte-pair-packed blocks and BMP files, and the tests feed them to
 * bytepairexpand, TVexelArchive::read, loadbmp and the pixel-format helpers. Each test checks
 * either the decoded result or that a malformed input is refused. Every packed block carries the
 * same pair table, so each expected expansion can be worked out by hand. The BMP and debug tests
 * share a fixture that points the application directory at a per-process temporary folder and
 * restarts the debug run. Each of those tests therefore sees a fresh vexel.debug file, with one
 * numbered line for every refusal.
 */
#include "surface/vexelarchive.h"
#include "surface/vexelbmp.h"
#include "surface/vexeldebug.h"
#include "surface/vexelpixelformat.h"

#include "platform/applicationdirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Writes v little-endian into four bytes that must already exist at `at`, since it indexes rather
// than appends; 0x01020304 lands as 04 03 02 01.
void put32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One archive member: its identifier, the bytes as stored (raw or packed) and the length recorded
// as its original size.
struct entry {
    std::string id;
    bytes stored;
    std::uint32_t original;
};

// Lays out a 256-byte header (compression word at 0, four-byte tag at 4, entry count at 8), then
// one 268-byte record per entry holding data offset, stored length, original length and the
// identifier from byte 12, then each entry's data in order.
bytes archive(std::uint32_t compression, const std::vector<entry>& entries) {
    // Sized for header and records only, because the data is appended; with two entries the
    // records end at 792 and the first data begins there.
    bytes b(256 + 268 * entries.size());
    put32(b, 0, compression);
    std::memcpy(b.data() + 4, "VXA0", 4);
    put32(b, 8, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 256 + 268 * i;
        // The size before this entry's data is appended is exactly the offset where that data will
        // start.
        put32(b, at, static_cast<std::uint32_t>(b.size()));
        put32(b, at + 4, static_cast<std::uint32_t>(entries[i].stored.size()));
        put32(b, at + 8, entries[i].original);
        // No terminator is copied; the zero-filled record supplies it and leaves up to 256 bytes
        // for the identifier.
        std::memcpy(b.data() + at + 12, entries[i].id.data(), entries[i].id.size());
        b.insert(b.end(), entries[i].stored.begin(), entries[i].stored.end());
    }
    return b;
}

// A pair table in which code 200 stands for "AB" and 201 for code 200 followed by "C", every
// other code for itself: a run skipping to 128 (one literal there), a skip to 200, the two
// pairs, and a skip to the end.
const bytes pairtable{255, 128, 198, 'A', 'B', 0, 200, 'C', 181};

// Builds a packed block: the shared pair table, a four-byte little-endian count of packed bytes,
// then those bytes.
bytes block(const bytes& packed) {
    bytes b = pairtable;
    b.resize(b.size() + 4);
    // The count sits right after the nine-byte table, at offset 9, which is the byte
    // RefusesBrokenPairStreams overwrites.
    put32(b, b.size() - 4, static_cast<std::uint32_t>(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

std::string text(const bytes& b) {
    return {b.begin(), b.end()};
}

} // namespace

// {201,'x',200} expands to "ABC"+"x"+"AB" (6 bytes) and {'-',201} to "-ABC" (4 bytes), so the
// expected total passed is 10.
TEST(vexelarchive, ExpandsBytePairBlocksOneAfterAnother) {
    bytes packed = block({201, 'x', 200});
    const bytes second = block({'-', 201});
    packed.insert(packed.end(), second.begin(), second.end());
    EXPECT_EQ(text(bytepairexpand(packed, 10)), "ABCxAB-ABC");
}

// Each stream breaks one rule, and every one must throw rather than return partial output: codes
// defined through each other, a skip past the 256-code range, a count larger than the bytes that
// follow, a table cut off after its first byte, and a block that expands to 3 bytes when 4 are
// expected.
TEST(vexelarchive, RefusesBrokenPairStreams) {
    bytes cycle = {255, 128, 198, 201, 'B', 0, 200, 'C', 181, 1, 0, 0, 0, 200}; // 200 ↔ 201
    bytes overshoot = {255, 128, 255, 1, 2};                                    // past 256
    bytes shortcount = block({201});
    // Offset 9 is the low byte of the packed count, so 9 here claims nine packed bytes where only
    // one follows.
    shortcount[pairtable.size()] = 9; // claims more packed bytes than there are
    for (const bytes& b : {cycle, overshoot, shortcount, bytes{255}})
        EXPECT_THROW(bytepairexpand(b, 100), EVexelArchiveError);
    EXPECT_THROW(bytepairexpand(block({201}), 4), EVexelArchiveError); // size mismatch
}

// Lookup ignores case in both directions. Compression word 1 makes the member a packed block, here
// {201,201} expanding to "ABCABC", whose six bytes match the recorded original length.
TEST(vexelarchive, FindsEntriesWhateverTheCase) {
    const bytes stored = archive(0, {{"Sakura", {'s', 'k'}, 2}, {"VARIR", {'v', 'a', 'r'}, 3}});
    EXPECT_EQ(text(TVexelArchive::read(stored, "varir")), "var");
    EXPECT_EQ(text(TVexelArchive::read(stored, "SAKURA")), "sk");
    const bytes packed = archive(1, {{"Pair", block({201, 201}), 6}});
    EXPECT_EQ(text(TVexelArchive::read(packed, "pAIR")), "ABCABC");
}

TEST(vexelarchive, ReportsMissingIdentifiersAndForeignFiles) {
    const bytes stored = archive(0, {{"one", {'1'}, 1}});
    try {
        TVexelArchive::read(stored, "two");
        FAIL();
    } catch (const EVexelArchiveError& e) {
        // The exact message for an absent identifier, which quotes the requested ID.
        EXPECT_STREQ(e.what(), "アーカイブ内には指定されたID 'two' を持つデータが見つかりません");
    }
    bytes foreign = stored;
    // Changes the last byte of the tag stored at offsets 4 to 7.
    foreign[7] = '1';
    // A retagged file, a file shorter than the 256-byte header and an empty file all get the same
    // not-an-archive message.
    for (const bytes& b : {foreign, bytes(100), bytes{}}) {
        try {
            TVexelArchive::read(b, "one");
            FAIL();
        } catch (const EVexelArchiveError& e) {
            EXPECT_STREQ(e.what(), "Vexel Archiveの扱えるデータではありません");
        }
    }
    bytes pastend = stored;
    // As archive() lays records out, offset 256+8 is the first record's original-length field.
    put32(pastend, 256 + 8, 1000); // an entry larger than the file
    EXPECT_THROW(TVexelArchive::read(pastend, "one"), EVexelArchiveError);
    // 0x10000000 records of 268 bytes each could never fit in the file, so the count alone must be
    // refused.
    put32(pastend, 8, 0x10000000); // more entries than the file can hold
    EXPECT_THROW(TVexelArchive::read(pastend, "one"), EVexelArchiveError);
}

// Each channel keeps the top bits of its 8-bit value: rightshift drops 8 minus the mask width, and
// leftshift moves the rest to the mask. For ARGB4444, 0x12 red becomes 1 at bit 8, which with a=F,
// g=3 and b=5 gives 0xF135.
TEST(vexelpixelformat, PacksChannelsIntoTheirMasks) {
    const TVexelPixelFormat argb4444(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
    EXPECT_EQ(argb4444.r.rightshift, 4);
    EXPECT_EQ(argb4444.r.leftshift, 8);
    EXPECT_EQ(argb4444.pack(0xFF, 0x12, 0x34, 0x56), 0xF135u);
    const TVexelPixelFormat rgb565(16, 0, 0xF800, 0x07E0, 0x001F);
    EXPECT_EQ(rgb565.pack(0, 0xFF, 0xFF, 0xFF), 0xFFFFu);
    // 0x80>>3 is 0x10 at bit 11 (0x8000), 0x40>>2 is 0x10 at bit 5 (0x200), and 0x08>>3 is 1,
    // which together make 0x8201.
    EXPECT_EQ(rgb565.pack(0, 0x80, 0x40, 0x08), 0x8201u);
    const TVexelPixelFormat x888 = TVexelPixelFormat::surfaceformat();
    // The surface format has no alpha mask, so the 0x55 alpha is dropped.
    EXPECT_EQ(x888.pack(0x55, 1, 2, 3), 0x010203u);
    std::uint8_t a, r, g, b;
    // Unpacking a fully set pixel yields 255 in every channel, alpha included, although this
    // format has no alpha bits.
    rgb565.unpack(0xFFFF, a, r, g, b);
    EXPECT_EQ((std::array<int, 4>{a, r, g, b}), (std::array<int, 4>{255, 255, 255, 255}));
}

// Wishes form a semicolon-separated list read in order with surrounding spaces ignored, and the
// first one found among the offered formats is chosen.
TEST(vexelpixelformat, TheEarliestWishThatIsOfferedWins) {
    const auto& offered = TVexelPixelFormat::textureformats();
    struct row {
        const char* wishes;
        int bits, abits, rbits;
    };
    // " PAL8 ; ARGB1555" shows a first wish that is not offered being skipped.
    for (row r : {row{"ARGB4444; RGB565", 16, 4, 4}, row{"RGB565;ARGB4444", 16, 0, 5},
                  row{" PAL8 ; ARGB1555", 16, 1, 5},
                  row{"RGB888", 32, 8, 8}, // alpha bits are not asked for

                  row{"ARGB8888", 32, 8, 8}}) {
        const auto chosen = choosetextureformat(r.wishes, offered);
        ASSERT_TRUE(chosen) << r.wishes;
        EXPECT_EQ(chosen->bitcount, r.bits) << r.wishes;
        EXPECT_EQ(chosen->a.bits, r.abits) << r.wishes;
        EXPECT_EQ(chosen->r.bits, r.rbits) << r.wishes;
    }
    // A name must match an offered format whole: near misses, an unoffered name and an empty list
    // yield nothing.
    for (const char* none : {"PAL8", "ARGB444", "RGB5650", "XRGB8888", ""})
        EXPECT_FALSE(choosetextureformat(none, offered)) << none;
}

namespace {

// A BMP file of w × h pixels at `bits` per pixel whose rows are given bottom-up.
bytes bmp(int w, int h, int bits, const bytes& rows, const bytes& palette = {}) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header, in the standard BMP
    // layout: data offset at 10, header size at 14, width and height at 18 and 22, planes at 26,
    // bit count at 28, compression at 30 (left 0) and colours used at 46.
    bytes b(54);
    b[0] = 'B';
    b[1] = 'M';
    // Pixel data starts after the header and the palette, whose entries are four bytes each; hence
    // palette.size()/4 at offset 46.
    put32(b, 10, static_cast<std::uint32_t>(54 + palette.size()));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(bits);
    put32(b, 46, static_cast<std::uint32_t>(palette.size() / 4));
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    // The total file size can be written only once the palette and rows are appended.
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

class vexeldebugfile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() / ("vexeltest" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // vexel.debug is written into the application directory, and restarting the run sets
        // numbering back to 1, so every test's expectations start at debug#00001.
        platform::setapplicationdirectory(dir);
        resetvexeldebugrun();
    }
    void TearDown() override {
        platform::setapplicationdirectory({});
        std::filesystem::remove_all(dir);
    }
    // Reads the debug file whole; if the file was never created, the failed stream yields an empty
    // string.
    std::string debugfile() {
        std::ifstream in(dir / "vexel.debug", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir;
};

} // namespace

TEST_F(vexeldebugfile, ConvertsEveryDepthIntoTheSurfaceFormat) {
    TVexelPixels into(2, 2, TVexelPixelFormat::surfaceformat());
    // 24 bits: rows are padded to 4 bytes; the first file row is the bottom one.
    const bytes rows24{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,
                       0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    ASSERT_TRUE(loadbmp(bmp(2, 2, 24, rows24), into));
    // 24-bit pixels are stored blue, green, red, so 01 02 03 reads as 0x030201, and the first file
    // row fills surface row 1.
    EXPECT_EQ(into.pixel(0, 1), 0x030201u);
    EXPECT_EQ(into.pixel(1, 1), 0x060504u);
    EXPECT_EQ(into.pixel(0, 0), 0x302010u);
    // 8 bits through a colour table with fewer than 256 entries.
    const bytes palette{0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
    // Palette entries are blue, green, red, reserved, so index 0 is 0x0000FF and index 1 is
    // 0x00FF00; two-index rows pad to four bytes, bottom row first.
    ASSERT_TRUE(loadbmp(bmp(2, 2, 8, {0, 1, 0, 0, 1, 0, 0, 0}, palette), into));
    EXPECT_EQ(into.pixel(0, 1), 0x0000FFu);
    EXPECT_EQ(into.pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(into.pixel(0, 0), 0x00FF00u);
    // 16 bits as 1-5-5-5, 32 bits with alpha on top.
    ASSERT_TRUE(loadbmp(bmp(2, 2, 16, {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0, 0}), into));
    // Little-endian 0x7C00 fills the five red bits and widens to 0xFF0000; 0x001F is blue and
    // 0x03E0 is green.
    EXPECT_EQ(into.pixel(0, 1), 0xFF0000u);
    EXPECT_EQ(into.pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(into.pixel(0, 0), 0x00FF00u);
    // The test requires the first offered texture format to keep the file's alpha byte 0x80 in the
    // top byte, above 33 22 11 as red, green and blue.
    TVexelPixels argb(1, 1, TVexelPixelFormat::textureformats()[0]);
    ASSERT_TRUE(loadbmp(bmp(1, 1, 32, {0x11, 0x22, 0x33, 0x80}), argb));
    EXPECT_EQ(argb.pixel(0, 0), 0x80332211u);
    // Successful loads write nothing to the debug file.
    EXPECT_TRUE(debugfile().empty());
}

TEST_F(vexeldebugfile, ABitmapSmallerOrLargerThanTheSurfaceCopiesWhatFits) {
    TVexelPixels into(3, 3, TVexelPixelFormat::surfaceformat());
    // The fill marks pixels the load must not touch.
    into.fill(0, 0, 3, 3, 0xABCDEF);
    ASSERT_TRUE(loadbmp(bmp(1, 1, 24, {1, 2, 3, 0}), into));
    EXPECT_EQ(into.pixel(0, 2), 0x030201u); // the file's bottom row lands on the last row
    EXPECT_EQ(into.pixel(0, 0), 0xABCDEFu);
    TVexelPixels small(1, 1, TVexelPixelFormat::surfaceformat());
    const bytes rows{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    // A 1×1 surface takes only the file's bottom-left pixel, which is 01 02 03.
    ASSERT_TRUE(loadbmp(bmp(2, 2, 24, rows), small));
    EXPECT_EQ(small.pixel(0, 0), 0x030201u);
}

// Each refusal leaves the surface as it was and logs one reason. In order: 4 bits per pixel is
// below the 8 to 32 range, the signature is wrong, 3 pixel bytes are present where 16 are needed,
// the file holds only the signature, and the compression field at offset 30 is 1.
TEST_F(vexeldebugfile, RefusedFilesLeaveTheSurfaceAndSayWhy) {
    TVexelPixels into(2, 2, TVexelPixelFormat::surfaceformat());
    into.fill(0, 0, 2, 2, 0x123456);
    bytes fourbit = bmp(2, 2, 4, {0, 0, 0, 0, 0, 0, 0, 0});
    bytes notbmp = fourbit;
    notbmp[0] = 'X';
    bytes truncated = bmp(2, 2, 24, {1, 2, 3});
    bytes rle = bmp(2, 2, 8, {0, 0, 0, 0, 0, 0, 0, 0});
    rle[30] = 1;
    for (const bytes& b : {fourbit, notbmp, truncated, bytes{'B', 'M'}, rle})
        EXPECT_FALSE(loadbmp(b, into));
    EXPECT_EQ(into.pixel(0, 0), 0x123456u);
    // Lines are numbered in call order with five digits and end with CRLF.
    EXPECT_EQ(debugfile(),
              "debug#00001 ... 色数が8ビット～32ビットの範囲のビットマップを、LoadBMPには"
              "指定してください\r\n"
              "debug#00002 ... 不正なBMPファイルです\r\n"
              "debug#00003 ... LoadBMP中に、読み込みエラーが発生しました\r\n"
              "debug#00004 ... ビットマップの読みこみ中に、エラーが発生しました\r\n"
              "debug#00005 ... 不正なビットマップです\r\n");
}

TEST_F(vexeldebugfile, ANewRunStartsTheFileAgain) {
    vexeldebugwrite("old");
    // Resetting the run empties the file as well as restarting the numbering, so "old" disappears.
    resetvexeldebugrun();
    vexeldebugwrite("first");
    EXPECT_EQ(debugfile(), "debug#00001 ... first\r\n");
}

// A sender that gets refused for ever cannot make the file grow without bound: past 1 MB it
// becomes "vexel.debug.1" and a new file begins.
TEST_F(vexeldebugfile, TheFileIsRotatedAtOneMegabyte) {
    // Each line is 16 bytes of "debug#NNNNN ... " plus 200 plus CRLF, 218 bytes in all, so 12000
    // lines total 2 616 000 bytes.
    const std::string refusal(200, 'x');
    for (int i = 0; i < 12000; ++i) // some 2.6 MB of lines
        vexeldebugwrite(refusal);
    const auto size = std::filesystem::file_size(dir / "vexel.debug");
    const auto older = std::filesystem::file_size(dir / "vexel.debug.1");
    EXPECT_LE(size, static_cast<std::uintmax_t>(maxvexeldebugfile));
    EXPECT_LE(older, static_cast<std::uintmax_t>(maxvexeldebugfile));
    // A rotated file must be nearly full, within 1000 bytes of the limit, which is a margin of
    // only a few 218-byte lines.
    EXPECT_GT(older, static_cast<std::uintmax_t>(maxvexeldebugfile) - 1000);
    // Lines stay whole and numbered on: the newest file ends with the last one.
    EXPECT_TRUE(debugfile().ends_with("debug#12000 ... " + refusal + "\r\n"));
}

TEST_F(vexeldebugfile, ADeviceFailureEndsTheProgramWithTheCodeInHex) {
    // EXPECT_EXIT runs the call in a child process, and the parent then reads the file the child
    // wrote; the code appears in lowercase hex with no prefix.
    EXPECT_EXIT(vexelfail("バックバッファの作成に失敗しました", 0x8cd5),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(debugfile(),
              "debug#00001 ... バックバッファの作成に失敗しました(Error Code(8cd5))\r\n");
}
