// The GIF image plug-in: the first picture of a GIF through giflib, answered as an 8-bit picture
// with its colour table (exact). The picture has the size of the GIF's logical screen; where the
// first frame does not cover it, the background colour shows.

#include "plugins/spisupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace {

// The plug-in's description strings, handed to spi::answerinfo by GetPluginInfo according to the
// number asked for.
constexpr std::string_view information[] = {"00IN", "GIF decoder (giflib)", "*.gif", "GIF"};

// The input as giflib pulls it through onread; offset counts the bytes already handed over and
// never passes data.size().
struct treader {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
};

// Gives giflib up to count bytes from where the last read stopped, fewer at the end of the data:
// with 10 bytes left and count 16 it copies 10 and returns 10, and a negative count copies
// nothing.
int onread(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<treader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count),
                                          reader->data.size() - reader->offset);
    std::memcpy(out, reader->data.data() + reader->offset, n);
    reader->offset += n;
    return static_cast<int>(n);
}

// Lets the unique_ptr in decodegif close the decoder; the error code DGifCloseFile reports is not
// looked at.
struct tgifclose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The rows of an interlaced frame arrive in four passes: every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1.
std::vector<int> rowsinorder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    // Example: height 5 interlaced gives rows 0, 4, 2, 1, 3.
    constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            order.push_back(y);
    return order;
}

// Decodes the frame whose descriptor giflib has just reached into a bitmap of the logical screen's
// size; with a null bitmap it returns once the header is filled and the size checked.
int readframe(GifFileType* gif, spi::tpictureheader& header, spi::tbitmap* bitmap,
              spi::tprogress& progress) {
    if (DGifGetImageDesc(gif) != GIF_OK)
        return SUSIE_BROKENDATA;
    const GifImageDesc& frame = gif->Image;
    std::int64_t width = gif->SWidth, height = gif->SHeight;
    // A logical screen of no size takes the frame's right and bottom edges instead, e.g. Left 10
    // and Width 50 give width 60.
    if (width <= 0 || height <= 0) {
        width = std::int64_t{frame.Left} + frame.Width;
        height = std::int64_t{frame.Top} + frame.Height;
    }
    header.width = width;
    header.height = height;
    header.bitcount = 8;
    if (int result = spi::checksize(width, height); result || !bitmap)
        return result;
    // The frame is checked apart from the screen because the line buffer and the row order are
    // sized by the frame itself.
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > spi::maxside ||
        frame.Height > spi::maxside)
        return SUSIE_BROKENDATA;
    if (int result = bitmap->create(width, height, 8))
        return result;
    // A local colour table wins over the global one; at most 256 entries are copied.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    susie_rgbquad* colors = bitmap->colors();
    if (map) {
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            colors[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    } else {
        // A GIF without any colour table: the grey ramp most viewers use.
        for (int i = 0; i < 256; ++i)
            colors[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    }
    // The background index is used only when a global table exists; otherwise index 0 fills.
    auto background = static_cast<std::uint8_t>(gif->SColorMap ? gif->SBackGroundColor : 0);
    // Only a frame that does not cover the whole screen leaves rows or columns unwritten, so only
    // then is the screen cleared first.
    if (frame.Left != 0 || frame.Top != 0 || frame.Width != width || frame.Height != height)
        for (std::int64_t y = 0; y < height; ++y)
            std::memset(bitmap->row(y), background, static_cast<std::size_t>(width));
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<int> order = rowsinorder(frame.Height, frame.Interlace);
    // i counts the lines in the order giflib delivers them, and order[i] turns that into the frame
    // row.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK)
            return SUSIE_BROKENDATA;
        std::int64_t y = std::int64_t{frame.Top} + order[i];
        // Every line is still read so giflib stays in step, but what lies past the screen is
        // clipped: Left 90 and Width 20 on a 100-wide screen copy 10 bytes.
        if (y < height && frame.Left < width) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::int64_t>(frame.Width, width - frame.Left));
            std::memcpy(bitmap->row(y) + frame.Left, line.data(), n);
        }
        if (!progress.report(static_cast<std::int64_t>(i) + 1, frame.Height))
            return SUSIE_ABORTED;
    }
    return SUSIE_SUCCESS;
}

// Accepts any data starting with "GIF8", skips extension records with all their sub-blocks, and
// decodes only the first picture.
int decodegif(std::span<const std::uint8_t> data, spi::tpictureheader& header, spi::tbitmap* bitmap,
              spi::tprogress& progress) {
    if (data.size() < 6 || std::memcmp(data.data(), "GIF8", 4) != 0)
        return SUSIE_UNKNOWNFORMAT;
    treader reader{data, 0};
    int error = 0;
    std::unique_ptr<GifFileType, tgifclose> gif(DGifOpen(&reader, onread, &error));
    if (!gif)
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? SUSIE_NOMEMORY : SUSIE_BROKENDATA;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return SUSIE_BROKENDATA;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE:
            return readframe(gif.get(), header, bitmap, progress);
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) != GIF_OK)
                return SUSIE_BROKENDATA;
            // Each call moves to the next sub-block; a null extension marks the end of the record.
            while (extension)
                if (DGifGetExtensionNext(gif.get(), &extension) != GIF_OK)
                    return SUSIE_BROKENDATA;
            break;
        }
        default:
            // The end of the file before any picture.
            return SUSIE_BROKENDATA;
        }
    }
}

} // namespace

extern "C" {

int GetPluginInfo(int number, char* buf, int buflen) {
    return spi::answerinfo(information, number, buf, buflen);
}

// Stricter than decodegif: only the exact GIF87a or GIF89a signature in the first six bytes is
// accepted.
int IsSupported(const char*, const void* data) {
    return data && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// Both entry points hand decodegif to the shared spi helpers, which call it with or without a
// bitmap.
int GetPictureInfo(const char* buf, intptr_t len, unsigned int flag, susie_pictureinfo* info) {
    return spi::getpictureinfo(decodegif, buf, len, flag, info);
}

int GetPicture(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
               susie_block* bits, susie_progress progress, intptr_t data) {
    return spi::getpicture(decodegif, buf, len, flag, info, bits, progress, data);
}

} // extern "C"
