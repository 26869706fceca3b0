// The PNG image plug-in: every PNG colour type through libpng. Palette pictures are answered as
// 8-bit pictures with their colour table (exact), everything else as 24-bit; alpha is dropped and
// 16-bit channels keep their high byte.

#include "plugins/spisupport.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

constexpr std::string_view information[] = {"00IN", "PNG decoder (libpng)", "*.png", "PNG"};

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct treader {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
};

void onread(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<treader*>(png_get_io_ptr(png));
    if (count > reader->data.size() - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data.data() + reader->offset, count);
    reader->offset += count;
}

void onerror(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void onwarning(png_structp, png_const_charp) {}

// The body after libpng's error jump is set: everything it owns lives in libpng's structures or
// in the caller's bitmap, so a jump out of it loses nothing.
int readpicture(png_structp png, png_infop info, spi::tpictureheader& header, spi::tbitmap* bitmap,
                spi::tprogress& progress) {
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colortype = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colortype, &interlace, nullptr, nullptr);
    bool palette = colortype == PNG_COLOR_TYPE_PALETTE;
    header.width = width;
    header.height = height;
    header.bitcount = palette ? 8 : 24;
    if (int result = spi::checksize(header.width, header.height); result || !bitmap)
        return result;
    if (palette) {
        png_set_packing(png);
    } else {
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * (palette ? 1 : 3))
        return SUSIE_BROKENDATA;
    if (int result = bitmap->create(width, height, header.bitcount))
        return result;
    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) != PNG_INFO_PLTE)
            return SUSIE_BROKENDATA;
        susie_rgbquad* colors = bitmap->colors();
        for (int i = 0; i < count && i < 256; ++i)
            colors[i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
    }
    std::int64_t total = static_cast<std::int64_t>(passes) * height;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, bitmap->row(y), nullptr);
            if (!progress.report(static_cast<std::int64_t>(pass) * height + y + 1, total))
                return SUSIE_ABORTED;
        }
    }
    // The end of the file (and its checksums) is not needed for the picture; a damaged tail
    // after the pixel data still gives the picture, as other viewers show it.
    return SUSIE_SUCCESS;
}

int decodepng(std::span<const std::uint8_t> data, spi::tpictureheader& header, spi::tbitmap* bitmap,
              spi::tprogress& progress) {
    if (data.size() < sizeof signature || std::memcmp(data.data(), signature, sizeof signature))
        return SUSIE_UNKNOWNFORMAT;
    // The size is checked before libpng reads on, so that a picture too large is told from a
    // damaged one even when the rest of the file is missing.
    if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        auto be32 = [&](std::size_t at) {
            return std::int64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 |
                   data[at + 3];
        };
        if (spi::checksize(be32(16), be32(20)) == SUSIE_NOMEMORY)
            return SUSIE_NOMEMORY;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onerror, onwarning);
    if (!png)
        return SUSIE_NOMEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return SUSIE_NOMEMORY;
    }
    treader reader{data, 0};
    png_set_read_fn(png, &reader, onread);
    png_set_user_limits(png, spi::maxside, spi::maxside);
    png_set_chunk_malloc_max(png, 64u << 20);
    // A palette index past the end of the palette reads as black instead of failing.
    png_set_check_for_invalid_index(png, 0);
    int result = SUSIE_BROKENDATA;
    if (setjmp(png_jmpbuf(png)) == 0)
        result = readpicture(png, info, header, bitmap, progress);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace

extern "C" {

int GetPluginInfo(int number, char* buf, int buflen) {
    return spi::answerinfo(information, number, buf, buflen);
}

int IsSupported(const char*, const void* data) {
    return data && std::memcmp(data, signature, sizeof signature) == 0;
}

int GetPictureInfo(const char* buf, intptr_t len, unsigned int flag, susie_pictureinfo* info) {
    return spi::getpictureinfo(decodepng, buf, len, flag, info);
}

int GetPicture(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
               susie_block* bits, susie_progress progress, intptr_t data) {
    return spi::getpicture(decodepng, buf, len, flag, info, bits, progress, data);
}

} // extern "C"
