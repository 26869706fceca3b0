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

tdibimage readbmpfile(const tdibread& read, const tdibskip& skip);
tdibimage readpackeddib(std::span<const std::uint8_t> block);
