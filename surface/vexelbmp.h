#pragma once

#include "surface/vexelpixels.h"

#include <cstdint>
#include <span>

// Loads a Windows BMP file (8, 16, 24 or 32 bits per pixel, uncompressed) into a surface's
// pixels, converting every pixel to the surface's format. File row 0 (the bottom row) lands on
// the surface's last row; at most the smaller of the two heights and widths is copied. A file
// that cannot be read writes its reason to the debug file and leaves the pixels as they were;
// the answer is then false.
bool loadbmp(std::span<const std::uint8_t> file, TVexelPixels& into);
