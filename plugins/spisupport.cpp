/*
 * Provides the shared body of an image plug-in's GetPicture and GetPictureInfo. tinput takes the
 * bytes from host memory, or from a named file read from an offset. The decoder runs over those
 * bytes and tprogress relays its progress and any stop request to the host. The tbitmap the
 * decoder fills hands its two blocks to the host only on success. tbitmap::create must succeed
 * before colors, row or release are used, since those read the blocks it makes. copyinfo and
 * answerinfo answer info-text queries into the host's buffers.
 */
#include "plugins/spisupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

namespace spi {

int copyinfo(std::string_view text, char* buf, int buflen) {
    if (!buf || buflen <= 0)
        return 0;
    // One byte is kept for the terminator: "abc" into buflen 3 gives n = 2, so the buffer holds
    // "ab" and the answer is 2; buflen 1 gives only the zero.
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(buflen) - 1);
    if (n > 0)
        std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int answerinfo(std::span<const std::string_view> table, int number, char* buf, int buflen) {
    // A negative number or one past the table is answered with an empty, still terminated string
    // rather than an error.
    if (number < 0 || static_cast<std::size_t>(number) >= table.size())
        return copyinfo({}, buf, buflen);
    return copyinfo(table[static_cast<std::size_t>(number)], buf, buflen);
}

int tinput::open(const char* buf, std::intptr_t len, unsigned int flag) {
    if (!buf || len < 0)
        return SUSIE_BROKENDATA;
    // In file mode buf is the file name and len is the offset the data starts at, not a length.
    switch (flag & SUSIE_INPUTMASK) {
    case SUSIE_INPUTMEMORY:
        bytes_ = {reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::size_t>(len)};
        return SUSIE_SUCCESS;
    case SUSIE_INPUTFILE: {
        std::ifstream in(buf, std::ios::binary | std::ios::ate);
        if (!in)
            return SUSIE_READERROR;
        std::streamoff size = in.tellg();
        // An offset past the end of the file is a read error, so size - len below is never
        // negative.
        if (size < 0 || len > size)
            return SUSIE_READERROR;
        file_.resize(static_cast<std::size_t>(size - len));
        in.seekg(len);
        if (!in.read(reinterpret_cast<char*>(file_.data()),
                     static_cast<std::streamsize>(file_.size())))
            return SUSIE_READERROR;
        // bytes_ views file_, so the span stays valid only while this tinput and its vector are
        // unchanged.
        bytes_ = file_;
        return SUSIE_SUCCESS;
    }
    default:
        return SUSIE_NOTIMPLEMENTED;
    }
}

tblock makeblock(std::uint64_t size) {
    return tblock(susie_blockalloc(size));
}

bool tprogress::report(std::int64_t done, std::int64_t total) {
    if (aborted_)
        return false;
    // Without a callback or a positive total there is nothing to report, and the answer is "go
    // on".
    if (!callback_ || total <= 0)
        return true;
    done = std::clamp<std::int64_t>(done, 0, total);
    int percent = static_cast<int>(done * 100 / total);
    // Only a change of whole percent reaches the host, so a call makes about 100 callbacks at
    // most.
    if (percent == lastpercent_)
        return true;
    lastpercent_ = percent;
    // The callback takes ints; large totals are scaled down to keep the ratio.
    while (total > 0x7fffffff) {
        total >>= 1;
        done >>= 1;
    }
    if (callback_(static_cast<int>(done), static_cast<int>(total), data_) != 0)
        aborted_ = true;
    return !aborted_;
}

int checksize(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return SUSIE_BROKENDATA;
    // The product is taken unsigned after both sides are known to be at most 65535, so it cannot
    // overflow: 20000 × 20000 = 4e8 exceeds 2^27 and is refused.
    if (width > maxside || height > maxside ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxpixels)
        return SUSIE_NOMEMORY;
    return SUSIE_SUCCESS;
}

int tbitmap::create(std::int64_t width, std::int64_t height, int bitcount) {
    if (int error = checksize(width, height))
        return error;
    if (bitcount != 8 && bitcount != 24)
        return SUSIE_INTERNALERROR;
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12
    // bytes, and width 5 at 8 bits gives 8.
    std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitcount + 31) / 32) * 4;
    std::uint64_t imagesize = stride * static_cast<std::uint64_t>(height);
    std::size_t colorcount = bitcount == 8 ? 256 : 0;
    tblock info = makeblock(sizeof(susie_bitmapinfoheader) + colorcount * sizeof(susie_rgbquad));
    tblock bits = makeblock(imagesize);
    // On failure either block made so far is freed by its tblock, and the bitmap keeps its earlier
    // state.
    if (!info || !bits)
        return SUSIE_NOMEMORY;
    susie_bitmapinfoheader header{};
    header.size = sizeof header;
    header.width = static_cast<std::int32_t>(width);
    header.height = static_cast<std::int32_t>(height);
    header.planes = 1;
    header.bitcount = static_cast<std::uint16_t>(bitcount);
    header.sizeimage = static_cast<std::uint32_t>(imagesize);
    header.clrused = static_cast<std::uint32_t>(colorcount);
    std::uint8_t* infodata = susie_blockdata(info.get());
    std::memcpy(infodata, &header, sizeof header);
    // The palette starts all zero, so a decoder that sets no colours shows black.
    std::memset(infodata + sizeof header, 0, colorcount * sizeof(susie_rgbquad));
    // Row padding and anything a damaged picture leaves undecoded read as black.
    std::memset(susie_blockdata(bits.get()), 0, imagesize);
    info_ = std::move(info);
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::size_t>(stride);
    return SUSIE_SUCCESS;
}

susie_rgbquad* tbitmap::colors() {
    return reinterpret_cast<susie_rgbquad*>(susie_blockdata(info_.get()) +
                                            sizeof(susie_bitmapinfoheader));
}

std::uint8_t* tbitmap::row(std::int64_t y) {
    // Rows are stored bottom-up, so y = 0 is the last row in memory, at offset (height - 1) ×
    // stride.
    return susie_blockdata(bits_.get()) + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

void tbitmap::release(susie_block* info, susie_block* bits) {
    *info = info_.release();
    *bits = bits_.release();
}

int getpicture(tdecoder decoder, const char* buf, std::intptr_t len, unsigned int flag,
               susie_block* info, susie_block* bits, susie_progress progress, std::intptr_t data) {
    // Both outputs are cleared first so that the host sees null blocks on any failure below.
    if (!info || !bits)
        return SUSIE_INTERNALERROR;
    *info = nullptr;
    *bits = nullptr;
    try {
        tinput input;
        if (int error = input.open(buf, len, flag))
            return error;
        tprogress relay(progress, data);
        // The first report, at 0 of 1, always reaches a set callback because lastpercent_ starts
        // at -1, so the host can stop before any decoding.
        if (!relay.report(0, 1))
            return SUSIE_ABORTED;
        tpictureheader header;
        tbitmap bitmap;
        int error = decoder(input.bytes(), header, &bitmap, relay);
        // A stop is checked before the decoder's own error, so a decoder that gives up after a
        // stop request is answered as aborted.
        if (relay.aborted())
            return SUSIE_ABORTED;
        if (error)
            return error;
        if (!relay.report(1, 1))
            return SUSIE_ABORTED;
        // The blocks pass to the host only here; on every earlier return the tbitmap frees them.
        bitmap.release(info, bits);
        return SUSIE_SUCCESS;
    } catch (const std::bad_alloc&) {
        return SUSIE_NOMEMORY;
    } catch (...) {
        return SUSIE_INTERNALERROR;
    }
}

int getpictureinfo(tdecoder decoder, const char* buf, std::intptr_t len, unsigned int flag,
                   susie_pictureinfo* info) {
    if (!info)
        return SUSIE_INTERNALERROR;
    try {
        tinput input;
        if (int error = input.open(buf, len, flag))
            return error;
        // A null callback never aborts, so the relay only satisfies the decoder's signature.
        tprogress relay(nullptr, 0);
        tpictureheader header;
        // With a null bitmap the decoder only fills the header, so nothing is allocated for the
        // pixels.
        if (int error = decoder(input.bytes(), header, nullptr, relay))
            return error;
        *info = susie_pictureinfo{};
        info->width = static_cast<std::int32_t>(header.width);
        info->height = static_cast<std::int32_t>(header.height);
        info->colordepth = static_cast<std::int16_t>(header.bitcount);
        return SUSIE_SUCCESS;
    } catch (const std::bad_alloc&) {
        return SUSIE_NOMEMORY;
    } catch (...) {
        return SUSIE_INTERNALERROR;
    }
}

} // namespace spi
