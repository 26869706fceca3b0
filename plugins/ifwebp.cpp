// The WebP image plug-in: still WebP pictures (lossy and lossless) through libwebp, answered as a
// 24-bit picture; alpha is dropped. Animated WebP files are not handled.

#include "plugins/spisupport.h"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>

namespace {

constexpr std::string_view information[] = {"00IN", "WebP decoder (libwebp)", "*.webp", "WebP"};

struct tidecoderfree {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

int decodewebp(std::span<const std::uint8_t> data, spi::tpictureheader& header,
               spi::tbitmap* bitmap, spi::tprogress& progress) {
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WEBP", 4) != 0)
        return SUSIE_UNKNOWNFORMAT;
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
        return SUSIE_BROKENDATA;
    if (features.has_animation)
        return SUSIE_UNKNOWNFORMAT;
    header.width = features.width;
    header.height = features.height;
    header.bitcount = 24;
    if (int result = spi::checksize(header.width, header.height); result || !bitmap)
        return result;
    if (int result = bitmap->create(header.width, header.height, 24))
        return result;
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
    // Fed in pieces so that progress can be shown while a large picture decodes.
    constexpr std::size_t piece = 256 * 1024;
    for (std::size_t offset = 0; offset < data.size();) {
        std::size_t n = std::min(piece, data.size() - offset);
        offset += n;
        VP8StatusCode status = WebPIAppend(decoder.get(), data.data(), offset);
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
