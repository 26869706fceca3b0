#pragma once

// What every plug-in of ours shares: reading the input the host names, making the blocks it
// hands back, relaying progress and answering GetPluginInfo.

#include "engine/susieabi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace spi {

// The largest picture a plug-in makes, so that a header claiming a gigantic size is refused
// before anything is allocated: 2^27 pixels (400 MB at 24 bits). Fuzz builds lower it so that
// every input runs quickly.
#ifndef PANOREL_SPI_MAXPIXELS
#define PANOREL_SPI_MAXPIXELS (std::uint64_t{1} << 27)
#endif
inline constexpr std::uint64_t maxpixels = PANOREL_SPI_MAXPIXELS;
inline constexpr std::int64_t maxside = 65535;

// Writes text into the host's buffer of buflen bytes, cut and always zero-terminated. Answers the
// bytes written without the zero.
int copyinfo(std::string_view text, char* buf, int buflen);

// Answers the information text `number` from a plug-in's table (version, name, then filter and
// type name pairs), or "" for a number past the end.
int answerinfo(std::span<const std::string_view> table, int number, char* buf, int buflen);

// The bytes a call works on: the host's memory, or the file it names read from an offset on.
class tinput {
public:
    // Answers SUSIE_SUCCESS or the error for the call.
    int open(const char* buf, std::intptr_t len, unsigned int flag);
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> file_;
    std::span<const std::uint8_t> bytes_;
};

struct tblockfree {
    void operator()(void* block) const { std::free(block); }
};
using tblock = std::unique_ptr<void, tblockfree>;

// Allocates a block of size bytes; null when out of memory.
tblock makeblock(std::uint64_t size);

// Relays progress to the host's callback, at most about 100 times per call, and remembers
// whether the host asked to stop.
class tprogress {
public:
    tprogress(susie_progress callback, std::intptr_t data) : callback_(callback), data_(data) {}
    // Answers false when the host asked to stop.
    bool report(std::int64_t done, std::int64_t total);
    bool aborted() const { return aborted_; }

private:
    susie_progress callback_;
    std::intptr_t data_;
    int lastpercent_ = -1;
    bool aborted_ = false;
};

// A bottom-up device-independent bitmap under construction: the info block and the bits block
// that GetPicture hands to the host.
class tbitmap {
public:
    // Makes both blocks for a picture of 8 or 24 bits per pixel. Answers SUSIE_SUCCESS,
    // SUSIE_NOMEMORY for a picture too large, or SUSIE_BROKENDATA for a zero size.
    int create(std::int64_t width, std::int64_t height, int bitcount);
    // The colour table (256 entries, 8-bit pictures only).
    susie_rgbquad* colors();
    // Row y counted from the top of the picture.
    std::uint8_t* row(std::int64_t y);
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::size_t stride() const { return stride_; }
    // Gives both blocks to the host.
    void release(susie_block* info, susie_block* bits);

private:
    tblock info_;
    tblock bits_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::size_t stride_ = 0;
};

// Checks a picture's claimed size against the limits. SUSIE_SUCCESS, or the error to answer.
int checksize(std::int64_t width, std::int64_t height);

// An image plug-in's decoder: fills the bitmap from the data. With bitmap null only the size and
// depth are read (for GetPictureInfo).
struct tpictureheader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitcount = 24;
};
using tdecoder = int (*)(std::span<const std::uint8_t> data, tpictureheader& header,
                         tbitmap* bitmap, tprogress& progress);

// The shared bodies of GetPicture and GetPictureInfo over one decoder.
int getpicture(tdecoder decoder, const char* buf, std::intptr_t len, unsigned int flag,
               susie_block* info, susie_block* bits, susie_progress progress, std::intptr_t data);
int getpictureinfo(tdecoder decoder, const char* buf, std::intptr_t len, unsigned int flag,
                   susie_pictureinfo* info);

} // namespace spi
