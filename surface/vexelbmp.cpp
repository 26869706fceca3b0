/*
 * Reads a BMP image from memory into a TVexelPixels, converting each pixel to the destination's
 * format through its pack. It validates the file and information headers and builds a palette for
 * 8-bit files. It then walks file rows from the picture's bottom, placing them on the destination
 * from its last row upward and clipping to the smaller size. Each rejection goes through refuse,
 * which writes the reason to the debug file and returns false before any pixel is written.
 */
#include "surface/vexelbmp.h"

#include "surface/vexeldebug.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool refuse(const char* text) {
    vexeldebugwrite(text);
    return false;
}

// Widens a 5-bit channel to 8 bits so that 31 becomes 255.
std::uint8_t widen5(unsigned v) {
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

} // namespace

bool loadbmp(std::span<const std::uint8_t> file, TVexelPixels& into) {
    constexpr std::size_t fileheader = 14;
    if (file.size() < fileheader)
        return refuse("ビットマップの読みこみ中に、エラーが発生しました");
    if (file[0] != 'B' || file[1] != 'M')
        return refuse("不正なBMPファイルです");
    if (file.size() < fileheader + 40)
        return refuse("LoadBMP中に、読み込みエラーが発生しました");
    // Fields of the 14-byte file header and the 40-byte information header, read little-endian at
    // fixed offsets; height is signed, a negative one meaning rows are stored top row first.
    const std::uint32_t infosize = le32(file, 14);
    const auto width = static_cast<std::int32_t>(le32(file, 18));
    const auto height = static_cast<std::int32_t>(le32(file, 22));
    const int bitcount = le16(file, 28);
    const std::uint32_t compression = le32(file, 30);
    const std::uint32_t colorsused = le32(file, 46);
    const std::uint32_t dataoffset = le32(file, 10);
    if (bitcount < 8 || bitcount > 32)
        return refuse("色数が8ビット～32ビットの範囲のビットマップを、LoadBMPには指定してください");
    // Run-length and embedded JPEG/PNG data cannot be read as rows; bit fields are read in the
    // fixed layouts below.
    if ((bitcount != 8 && bitcount != 16 && bitcount != 24 && bitcount != 32) ||
        (compression != 0 && compression != 3) || width <= 0 || height == 0 ||
        height == INT32_MIN || infosize < 40 || width > 65535 || std::abs(height) > 65535)
        return refuse("不正なビットマップです");
    const bool topdown = height < 0;
    const int rows = std::abs(height);
    // Rows are padded to whole 4-byte words: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bitcount + 31) / 32 * 4;
    if (dataoffset > file.size() || stride * rows > file.size() - dataoffset)
        return refuse("LoadBMP中に、読み込みエラーが発生しました");

    std::array<std::uint32_t, 256> table{};
    if (bitcount == 8) {
        // The colour table follows the information header, whatever its version; a file may
        // hold fewer than 256 entries.
        const std::size_t at = fileheader + infosize;
        // A colour count of 0 or above 256 means a full table; entries the file cannot hold stay
        // zero.
        std::size_t entries = colorsused == 0 || colorsused > 256 ? 256 : colorsused;
        if (at > file.size())
            return refuse("LoadBMP中に、読み込みエラーが発生しました");
        entries = std::min(entries, (file.size() - at) / 4);
        for (std::size_t i = 0; i < entries; ++i)
            table[i] = into.format().pack(255, file[at + i * 4 + 2], file[at + i * 4 + 1],
                                          file[at + i * 4]);
    }

    const TVexelPixelFormat& f = into.format();
    const int copyrows = std::min(rows, into.height());
    const int copycolumns = std::min(width, into.width());
    for (int i = 0; i < copyrows; ++i) {
        // i counts file rows from the bottom of the picture.
        const std::size_t filerow = topdown ? rows - 1 - i : i;
        const std::uint8_t* src = file.data() + dataoffset + filerow * stride;
        // With a 100-row file and a 50-row surface, file rows 0 to 49 land on surface rows 49 down
        // to 0, so the bottom part of the picture is kept.
        const int y = into.height() - 1 - i;
        for (int x = 0; x < copycolumns; ++x) {
            std::uint32_t value;
            switch (bitcount) {
            case 8:
                value = table[src[x]];
                break;
            case 16: {
                // Little-endian 5-5-5 with bit 15 as alpha: 0x7C00 gives red 31, widened to 255,
                // and alpha 0.
                const unsigned p = static_cast<unsigned>(src[x * 2] | src[x * 2 + 1] << 8);
                value = f.pack(p & 0x8000 ? 255 : 0, widen5(p >> 10 & 31), widen5(p >> 5 & 31),
                               widen5(p & 31));
                break;
            }
            case 24:
                value = f.pack(255, src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
                break;
            // 32-bit pixels are stored blue, green, red, then alpha.
            default:
                value = f.pack(src[x * 4 + 3], src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
                break;
            }
            into.setpixel(x, y, value);
        }
    }
    return true;
}
