// The WebP image plug-in: WebP pictures (lossy and lossless) through libwebp, answered as a
// 24-bit picture; alpha is dropped. An animated WebP file shows its first frame, as a GIF does.

#include "plugins/spisupport.h"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace {

constexpr std::string_view information[] = {"00IN", "WebP decoder (libwebp)", "*.webp", "WebP"};

struct tidecoderfree {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct tanimdecoderfree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, composed on its canvas, into the bitmap's 24-bit rows.
int decodefirstframe(std::span<const std::uint8_t> data, spi::tbitmap& bitmap) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return SUSIE_INTERNALERROR;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPAnimDecoder, tanimdecoderfree> decoder(
        WebPAnimDecoderNew(&whole, &options));
    if (!decoder)
        return SUSIE_BROKENDATA;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        static_cast<std::int64_t>(info.canvas_width) != bitmap.width() ||
        static_cast<std::int64_t>(info.canvas_height) != bitmap.height())
        return SUSIE_BROKENDATA;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        return SUSIE_BROKENDATA;
    const auto width = static_cast<std::size_t>(bitmap.width());
    for (std::int64_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* from = canvas + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* to = bitmap.row(y);
        for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return SUSIE_SUCCESS;
}

int decodewebp(std::span<const std::uint8_t> data, spi::tpictureheader& header,
               spi::tbitmap* bitmap, spi::tprogress& progress) {
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WEBP", 4) != 0)
        return SUSIE_UNKNOWNFORMAT;
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
        return SUSIE_BROKENDATA;
    header.width = features.width;
    header.height = features.height;
    header.bitcount = 24;
    if (int result = spi::checksize(header.width, header.height); result || !bitmap)
        return result;
    if (int result = bitmap->create(header.width, header.height, 24))
        return result;
    if (features.has_animation) {
        const int result = decodefirstframe(data, *bitmap);
        if (result == SUSIE_SUCCESS && !progress.report(static_cast<std::int64_t>(data.size()),
                                                        static_cast<std::int64_t>(data.size())))
            return SUSIE_ABORTED;
        return result;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return SUSIE_INTERNALERROR;
    // The bitmap stores its rows bottom row first: libwebp writes them flipped straight into it.
    config.options.flip = 1;
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.width = features.width;
    config.output.height = features.height;
    config.output.u.RGBA.rgba = bitmap->row(header.height - 1);
    config.output.u.RGBA.stride = static_cast<int>(bitmap->stride());
    config.output.u.RGBA.size = bitmap->stride() * static_cast<std::size_t>(header.height);
    std::unique_ptr<WebPIDecoder, tidecoderfree> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return SUSIE_NOMEMORY;
    // Fed in pieces so that progress can be shown while a large picture decodes. The whole file
    // is in memory and stays there, so each call hands the decoder the grown prefix
    // (WebPIUpdate), not a copy of the new bytes.
    constexpr std::size_t piece = 256 * 1024;
    for (std::size_t offset = 0; offset < data.size();) {
        std::size_t n = std::min(piece, data.size() - offset);
        offset += n;
        VP8StatusCode status = WebPIUpdate(decoder.get(), data.data(), offset);
        if (status == VP8_STATUS_OK)
            return SUSIE_SUCCESS;
        if (status != VP8_STATUS_SUSPENDED)
            return status == VP8_STATUS_OUT_OF_MEMORY ? SUSIE_NOMEMORY : SUSIE_BROKENDATA;
        if (!progress.report(static_cast<std::int64_t>(offset),
                             static_cast<std::int64_t>(data.size())))
            return SUSIE_ABORTED;
    }
    return SUSIE_BROKENDATA;
}

} // namespace

extern "C" {

int GetPluginInfo(int number, char* buf, int buflen) {
    return spi::answerinfo(information, number, buf, buflen);
}

int IsSupported(const char*, const void* data) {
    if (!data)
        return 0;
    auto* bytes = static_cast<const char*>(data);
    return std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

int GetPictureInfo(const char* buf, intptr_t len, unsigned int flag, susie_pictureinfo* info) {
    return spi::getpictureinfo(decodewebp, buf, len, flag, info);
}

int GetPicture(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
               susie_block* bits, susie_progress progress, intptr_t data) {
    return spi::getpicture(decodewebp, buf, len, flag, info, bits, progress, data);
}

} // extern "C"
