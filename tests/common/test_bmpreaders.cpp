// The BMP reader against independent decoders: the BMP Suite's good files and files written by
// ImageMagick must give the same pixels as Qt's own reader; the suite's questionable, bad and
// foreign files must load or fail cleanly.
#include "common/bitmaperror.h"
#include "common/dibpixels.h"
#include "common/internaldib.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
// the vector is empty.
std::vector<std::uint8_t> readfile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path corpus() {
    // The PANOREL_CORPUS_DIR environment variable takes precedence. Otherwise the suite is looked
    // for in the shared corpus next to the source tree.
    if (const char* dir = std::getenv("PANOREL_CORPUS_DIR")) {
        return fs::path(dir) / "bmpsuite";
    }
    return fs::path(PANOREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "bmpsuite";
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Reads a little-endian 32-bit value. The top byte is widened before the 24-bit shift so the
    // shift cannot overflow a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Bits kept of each channel (red, green, blue): our reader keeps the top bits of narrow
// channels (0x1F becomes 0xF8) where other decoders scale them to the full range.
std::array<int, 3> channelbits(const std::vector<std::uint8_t>& file) {
    // Bytes 28–29 hold the bits per pixel, which sit 14 bytes into the 40-byte info header that
    // follows the 14-byte file header. Only 16-bit files have narrow channels; every other depth
    // keeps all 8 bits.
    const int bits = file[28] | file[29] << 8;
    if (bits != 16) {
        return {8, 8, 8};
    }
    // A compression value of 3 (bit fields) means the red, green and blue masks follow the 40-byte
    // header at offsets 54, 58 and 62. Example: the 565 masks 0xF800, 0x07E0 and 0x001F give 5, 6
    // and 5 bits. Without masks, 16 bits means 5 bits per channel.
    const bool fields = get32(file, 30) == 3;
    std::array<int, 3> kept{5, 5, 5};
    if (fields) {
        for (int k = 0; k < 3; ++k) {
            kept[static_cast<std::size_t>(k)] = std::min(8, std::popcount(get32(file, 54 + 4 * k)));
        }
    }
    return kept;
}

// Compares our pixels with Qt's reader; answers a description of the first difference.
std::string compare(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readfile(file);
    tinternaldib record;
    try {
        record.loadfrombytes(bytes);
    } catch (const tbitmaperror& e) {
        return std::string("our reader failed: ") + e.what();
    }
    QImage reference;
    // Forces Qt's BMP plugin, so Qt does not guess the format from the content or the file
    // extension.
    if (!reference.load(QString::fromStdString(file.string()), "BMP")) {
        return "Qt cannot read it";
    }
    if (reference.width() != record.width() || reference.height() != record.height()) {
        return "size differs";
    }
    const std::array<int, 3> kept = channelbits(bytes);
    const std::vector<std::uint32_t> colours = readcolours(record);
    for (int y = 0; y < record.height(); ++y) {
        for (int x = 0; x < record.width(); ++x) {
            const QRgb q = reference.pixel(x, y);
            // readcolours answers the pixels row by row from the top, width entries per row, with
            // red in the low byte as in QRgb order below.
            const std::uint32_t ours = colours[static_cast<std::size_t>(y) * record.width() + x];
            const int theirs[3] = {qRed(q), qGreen(q), qBlue(q)};
            for (int k = 0; k < 3; ++k) {
                // For 5 kept bits the mask is (0xFF << 3) & 0xFF = 0xF8. Qt's scaled value 0xFF
                // then compares as 0xF8, which is what our reader stores for 0x1F.
                const int mask = (0xFF << (8 - kept[static_cast<std::size_t>(k)])) & 0xFF;
                const int mine = static_cast<int>((ours >> (8 * k)) & 0xFF);
                if (mine != (theirs[k] & mask)) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
                }
            }
        }
    }
    return {};
}

} // namespace

// Every .bmp file in the suite's "g" folder must decode exactly like Qt does. The final count
// guards against a wrong or nearly empty folder passing with no comparisons.
TEST(bmpsuite, goodfilesmatchanindependentdecoder) {
    const fs::path good = corpus() / "g";
    if (!fs::is_directory(good)) {
        GTEST_SKIP() << "BMP Suite not found at " << good << " (set PANOREL_CORPUS_DIR)";
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(good)) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        ++files;
        EXPECT_EQ(compare(entry.path()), "") << entry.path().filename();
    }
    EXPECT_GT(files, 20);
}

// Files in the "q", "b" and "x" folders may load or throw tbitmaperror, but nothing else may
// escape. Both counters must end above zero, so both outcomes are exercised.
TEST(bmpsuite, otherfilesloadorfailcleanly) {
    if (!fs::is_directory(corpus())) {
        GTEST_SKIP() << "BMP Suite not found at " << corpus() << " (set PANOREL_CORPUS_DIR)";
    }
    int loaded = 0;
    int failed = 0;
    for (const char* folder : {"q", "b", "x"}) {
        for (const auto& entry : fs::directory_iterator(corpus() / folder)) {
            tinternaldib record;
            try {
                record.loadfrombytes(readfile(entry.path()));
                ++loaded;
            } catch (const tbitmaperror&) {
                ++failed;
                continue;
            }
            // Decodes pixels only below 1 << 22 (4,194,304) pixels, so headers that claim huge
            // sizes are not decoded in full. The 64-bit product cannot overflow for any pair of
            // int dimensions.
            if (static_cast<std::int64_t>(record.width()) * record.height() < (1 << 22)) {
                try {
                    (void)readcolours(record);
                } catch (const tbitmaperror&) {
                }
            }
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

TEST(bmpsuite, imagemagickvariants) {
    // Needs ImageMagick's convert on the path. The test is skipped, not failed, when convert is
    // absent.
    if (std::system("convert -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // The process id in the folder name keeps runs of this test that happen at the same time
    // apart.
    const fs::path dir = fs::temp_directory_path() / ("bmpreaders-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.png").string();
    ASSERT_EQ(0,
              std::system(("convert -size 37x23 gradient:red-blue -swirl 90 " + source).c_str()));
    struct tvariant {
        const char* name;
        const char* options;
        const char* output;
    };
    // The output prefix picks ImageMagick's BMP writer: "BMP2:" writes the core header, "BMP3:"
    // the 40-byte header and "BMP:" the 124-byte header. The options pick the pixel format.
    const tvariant variants[] = {
        {"24 bits, 40-byte header", "", "BMP3:"},
        {"24 bits, 124-byte header", "", "BMP:"},
        {"24 bits, core header", "", "BMP2:"},
        {"8 bits", "-type Palette", "BMP3:"},
        {"4 bits", "-colors 16 -type Palette", "BMP3:"},
        {"1 bit", "-monochrome", "BMP3:"},
        {"RLE8", "-type Palette -compress RLE", "BMP3:"},
        {"32 bits with alpha", "-alpha set -channel A -evaluate set 100% +channel", "BMP:"},
        {"16 bits 565", "-define bmp:subtype=RGB565", "BMP:"},
        {"16 bits 555", "-define bmp:subtype=RGB555", "BMP:"},
        {"grey", "-colorspace Gray", "BMP3:"},
    };
    int index = 0;
    for (const tvariant& v : variants) {
        const fs::path out = dir / ("variant" + std::to_string(index++) + ".bmp");
        const std::string command = std::string("convert ") + source + " " + v.options + " " +
                                    v.output + out.string() + " > /dev/null 2>&1";
        // A failed conversion is reported and the variant skipped, so the remaining variants are
        // still compared.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << v.name << ": convert failed";
            continue;
        }
        EXPECT_EQ(compare(out), "") << v.name;
    }
    fs::remove_all(dir);
}

namespace {

// A 3 × 2 24-bit file whose pixels start at `offset` (54 when they follow the header), with the
// given file-size field; the bytes between the header and the pixels are 0xEE.
std::vector<std::uint8_t> withoffset(std::uint32_t offset, std::uint32_t sizefield) {
    // The stride is 3 pixels × 3 bytes = 12, already a multiple of 4, so rows need no padding.
    // Pixels are never written inside the 54 header bytes, even when offset is smaller.
    const std::uint32_t stride = 12, start = std::max<std::uint32_t>(offset, 54);
    std::vector<std::uint8_t> file(start + 2 * stride, 0xEE);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            file[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    // Clears the header area, which the vector's constructor filled with the 0xEE gap byte.
    std::fill(file.begin(), file.begin() + 54, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(2, sizefield);
    put32(10, offset);
    // The header says: 40-byte info header, 3 × 2 pixels with a positive height (rows stored
    // bottom-up), one plane, 24 bits, no compression.
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    file[26] = 1;
    file[28] = 24;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = file.data() + start + y * stride + 3 * x;
            p[0] = static_cast<std::uint8_t>(10 + x); // blue
            p[1] = static_cast<std::uint8_t>(20 + y); // green
            p[2] = 30;                                // red
        }
    return file;
}

} // namespace

// Pixels placed after a gap are found through the pixel-data offset, and a file-size field of 0
// is read as the real size; an offset that points into the headers or past the end is ignored.
TEST(bmpreader, honoursThePixelOffsetAndAZeroFileSize) {
    // Each row names the offset and size fields written into the file, and says whether the pixels
    // actually sit at 54 or at that offset.
    struct row {
        const char* name;
        std::uint32_t offset, sizefield;
        bool pixelsfollowheader; // where the reader must find them
    };
    // 78 is the true size of a file whose 24 pixel bytes directly follow the 54-byte header.
    const std::uint32_t plain = 54 + 24;
    for (const row& r :
         {row{"a gap of 100 bytes", 154, 154 + 24, false},
          row{"pixels at 1024", 1024, 1024 + 24, false}, row{"size field 0", 54, 0, true},
          row{"gap and size field 0", 200, 0, false},
          row{"offset inside the header", 20, plain, true},
          row{"offset past the end", 5000, plain, true}}) {
        // When the pixels belong after the header, the file is built with offset 54. Then only the
        // low two bytes of the offset field are overwritten, which holds every value in the table,
        // including 5000.
        std::vector<std::uint8_t> file =
            withoffset(r.pixelsfollowheader ? 54 : r.offset, r.sizefield);
        file[10] = static_cast<std::uint8_t>(r.offset);
        file[11] = static_cast<std::uint8_t>(r.offset >> 8);
        tinternaldib record;
        try {
            record.loadfrombytes(file);
        } catch (const tbitmaperror& e) {
            ADD_FAILURE() << r.name << ": " << e.what();
            continue;
        }
        ASSERT_EQ(record.width(), 3) << r.name;
        // Pixel (x, y) counted from the top: the file's rows are bottom-up.
        EXPECT_EQ(record.pixel(2, 0), 30u | 21u << 8 | 12u << 16) << r.name;
        EXPECT_EQ(record.pixel(0, 1), 30u | 20u << 8 | 10u << 16) << r.name;
    }
}

TEST(bmpsuite, pixelsAfterAGapMatchAnIndependentDecoder) {
    // A palette file from the questionable folder whose pixels start after a gap.
    const fs::path file = corpus() / "q" / "pal8offs.bmp";
    if (!fs::is_regular_file(file)) {
        GTEST_SKIP() << "BMP Suite not found at " << corpus() << " (set PANOREL_CORPUS_DIR)";
    }
    EXPECT_EQ(compare(file), "");
}
