// The JPEG image plug-in: baseline and progressive JPEG through libjpeg-turbo, answered as a
// 24-bit picture.

#include "plugins/spisupport.h"

#include <csetjmp>
#include <cstdio>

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

int decodejpeg(std::span<const std::uint8_t> data, spi::tpictureheader& header,
               spi::tbitmap* bitmap, spi::tprogress& progress) {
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
    jpeg_read_header(&info, TRUE);
    header.width = info.image_width;
    header.height = info.image_height;
    header.bitcount = 24;
    if (int result = spi::checksize(header.width, header.height); result || !bitmap) {
        jpeg_destroy_decompress(&info);
        return result;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (int result = bitmap->create(info.output_width, info.output_height, 24)) {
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
                cmyktobgr(cmykrows[i], bitmap->row(first + i), info.output_width,
                          info.saw_Adobe_marker);
        } else {
            for (int i = 0; i < count; ++i) {
                JDIMENSION y = info.output_scanline + static_cast<JDIMENSION>(i);
                rows[i] = bitmap->row(y < info.output_height ? y : info.output_height - 1);
            }
            jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
        }
        if (!progress.report(info.output_scanline, info.output_height)) {
            jpeg_destroy_decompress(&info);
            return SUSIE_ABORTED;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return SUSIE_SUCCESS;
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
