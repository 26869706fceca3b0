// The JPEG image plug-in: baseline and progressive JPEG through libjpeg-turbo, answered as a
// 24-bit picture. A photo whose EXIF data says how the camera was held is answered upright: the
// orientation is applied, so a phone's portrait photo is not shown lying on its side.

#include "plugins/spisupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr std::string_view information[] = {"00IN", "JPEG decoder (libjpeg-turbo)",
                                            "*.jpg;*.jpeg;*.jpe;*.jfif", "JPEG"};

// libjpeg reports errors through a callback that must not return; it jumps back to the decode.
// Nothing between the setjmp and a jump owns memory of its own: libjpeg's pools are released by
// jpeg_destroy_decompress and the bitmap belongs to the caller.
struct terrorjump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onerror(j_common_ptr info) {
    std::longjmp(reinterpret_cast<terrorjump*>(info->err)->jump, 1);
}

void onmessage(j_common_ptr) {}

// CMYK pictures are turned into RGB here, since libjpeg does not convert them. Adobe's files
// store the inks inverted, which is what nearly every CMYK JPEG is.
void cmyktobgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<std::uint8_t>(y * k / 255);
        bgr[1] = static_cast<std::uint8_t>(m * k / 255);
        bgr[2] = static_cast<std::uint8_t>(c * k / 255);
    }
}

// The EXIF orientation (1 to 8) of the picture, from the first APP1 marker that holds EXIF data;
// 1 (as stored) when there is none or it cannot be read.
int exiforientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
            return 1;
        auto get16 = [&](std::size_t at) -> std::uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        auto get32 = [&](std::size_t at) -> std::uint32_t {
            return little ? get16(at) | get16(at + 2) << 16 : get16(at) << 16 | get16(at + 2);
        };
        const std::uint32_t ifd = get32(4);
        if (ifd > size || size - ifd < 2)
            return 1;
        const std::uint32_t count = get16(ifd);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
            if (entry + 12 > size)
                return 1;
            // Tag 0x0112, a SHORT (type 3) held in the entry itself.
            if (get16(entry) == 0x0112) {
                const std::uint32_t value = get16(entry + 2) == 3 ? get16(entry + 8) : 1;
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
        return 1;
    }
    return 1;
}

// Where the upright picture's pixel (x, y) lies in the stored picture of w × h, for each EXIF
// orientation: 2 mirrored, 3 turned half way, 4 flipped, 5 transposed, 6 to be turned a quarter
// clockwise, 7 transversed, 8 to be turned a quarter anticlockwise.
void storedplace(int orientation, std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y,
                 std::int64_t& sx, std::int64_t& sy) {
    switch (orientation) {
    case 2:
        sx = w - 1 - x, sy = y;
        break;
    case 3:
        sx = w - 1 - x, sy = h - 1 - y;
        break;
    case 4:
        sx = x, sy = h - 1 - y;
        break;
    case 5:
        sx = y, sy = x;
        break;
    case 6:
        sx = y, sy = h - 1 - x;
        break;
    case 7:
        sx = w - 1 - y, sy = h - 1 - x;
        break;
    case 8:
        sx = w - 1 - y, sy = x;
        break;
    default:
        sx = x, sy = y;
        break;
    }
}

// `stored` receives an oriented picture as stored; it belongs to the caller, so that a jump out
// of libjpeg leaves nothing of this frame to free.
int decodeoriented(std::span<const std::uint8_t> data, spi::tpictureheader& header,
                   spi::tbitmap* bitmap, spi::tprogress& progress, spi::tbitmap& stored) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return SUSIE_UNKNOWNFORMAT;
    jpeg_decompress_struct info{};
    terrorjump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onerror;
    error.manager.output_message = onmessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return SUSIE_BROKENDATA;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const int orientation = exiforientation(info);
    const bool turned = orientation >= 5; // width and height change places
    header.width = turned ? info.image_height : info.image_width;
    header.height = turned ? info.image_width : info.image_height;
    header.bitcount = 24;
    if (int result = spi::checksize(header.width, header.height); result || !bitmap) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    // An oriented picture is decoded as stored into a picture of its own, then placed upright.
    spi::tbitmap& target = orientation == 1 ? *bitmap : stored;
    if (int result = target.create(info.output_width, info.output_height, 24)) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    JSAMPARRAY cmykrows =
        cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                         info.output_width * 4, info.rec_outbuf_height)
             : nullptr;
    constexpr int maxrows = 16;
    JSAMPROW rows[maxrows];
    while (info.output_scanline < info.output_height) {
        int count = info.rec_outbuf_height < maxrows ? info.rec_outbuf_height : maxrows;
        if (cmyk) {
            JDIMENSION first = info.output_scanline;
            JDIMENSION got = jpeg_read_scanlines(&info, cmykrows, static_cast<JDIMENSION>(count));
            for (JDIMENSION i = 0; i < got; ++i)
                cmyktobgr(cmykrows[i], target.row(first + i), info.output_width,
                          info.saw_Adobe_marker);
        } else {
            for (int i = 0; i < count; ++i) {
                JDIMENSION y = info.output_scanline + static_cast<JDIMENSION>(i);
                rows[i] = target.row(y < info.output_height ? y : info.output_height - 1);
            }
            jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
        }
        if (!progress.report(info.output_scanline, info.output_height)) {
            jpeg_destroy_decompress(&info);
            return SUSIE_ABORTED;
        }
    }
    jpeg_finish_decompress(&info);
    const std::int64_t w = info.output_width, h = info.output_height;
    jpeg_destroy_decompress(&info);
    if (orientation == 1)
        return SUSIE_SUCCESS;
    if (int result = bitmap->create(turned ? h : w, turned ? w : h, 24))
        return result;
    for (std::int64_t y = 0; y < bitmap->height(); ++y) {
        std::uint8_t* to = bitmap->row(y);
        for (std::int64_t x = 0; x < bitmap->width(); ++x, to += 3) {
            std::int64_t sx = 0, sy = 0;
            storedplace(orientation, w, h, x, y, sx, sy);
            std::memcpy(to, stored.row(sy) + 3 * sx, 3);
        }
    }
    return SUSIE_SUCCESS;
}

int decodejpeg(std::span<const std::uint8_t> data, spi::tpictureheader& header,
               spi::tbitmap* bitmap, spi::tprogress& progress) {
    spi::tbitmap stored;
    return decodeoriented(data, header, bitmap, progress, stored);
}

} // namespace

extern "C" {

int GetPluginInfo(int number, char* buf, int buflen) {
    return spi::answerinfo(information, number, buf, buflen);
}

int IsSupported(const char*, const void* data) {
    if (!data)
        return 0;
    auto* bytes = static_cast<const std::uint8_t*>(data);
    return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

int GetPictureInfo(const char* buf, intptr_t len, unsigned int flag, susie_pictureinfo* info) {
    return spi::getpictureinfo(decodejpeg, buf, len, flag, info);
}

int GetPicture(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
               susie_block* bits, susie_progress progress, intptr_t data) {
    return spi::getpicture(decodejpeg, buf, len, flag, info, bits, progress, data);
}

} // extern "C"
