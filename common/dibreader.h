#pragma once

#include "common/internaldib.h"

#include <cstdint>
#include <functional>
#include <span>

// The two readers of outside bytes behind tinternaldib: a BMP file from a stream and a packed DIB
// from a memory block. Both check every size against what the input really holds and produce a
// complete picture or throw tbitmaperror; the caller installs the result only on success.
struct tdibimage {
    tbitmapinfoheader header;
    std::array<std::uint8_t, tinternaldib::colourtablesize> table{};
    platform::anonymousmapping store;
    std::int64_t datasize = 0;
};

// Reads exactly n bytes into `to`; false when the input ends first.
using tdibread = std::function<bool(void* to, std::size_t n)>;
// Skips n bytes; false when the input ends first.
using tdibskip = std::function<bool(std::uint64_t n)>;

// Reads the next n bytes of the input into the first n bytes of a new pixel store; false when the
// input ends first. A reader that can fill the store through its descriptor
// (anonymousmapping::write, copyfromfile) passes one: it spares a page fault and a zero-fill for
// every page of a large picture. Without one, stored pixel rows are read through `read`.
using tdibfill = std::function<bool(platform::anonymousmapping& store, std::size_t n)>;

// `streamsize` is the number of bytes the input holds, or -1 when unknown. When known, it stands
// in for a file-size field of 0, and the pixel-data offset is honoured when it lies past the
// colour table and inside the input.
tdibimage readbmpfile(const tdibread& read, const tdibskip& skip, const tdibfill& fill = {},
                      std::int64_t streamsize = -1);
tdibimage readpackeddib(std::span<const std::uint8_t> block);
