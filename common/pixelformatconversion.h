#pragma once

#include "common/internaldib.h"

#include <cstdint>
#include <functional>

// Converts a record to another pixel-format kind (0..5), building the new picture beside the old
// one and installing it only when it is complete: on failure the record is left as it was.
//
// Palette targets take the picture's own colours when they fit (exactly, in the order first
// met), otherwise a palette chosen by median cut over a 15-bit colour histogram, and map every
// pixel to its nearest entry. `colour` (plain RGB) is the conversion colour: when the picture
// holds it exactly it keeps an exact palette entry of its own, so a background colour survives
// the reduction. `option` is reserved for the callers and does not change the result.
//
// For the conversions that report progress (24 bits to 4 or 8 bits, with or without RLE, and
// 8 bits or 8-bit RLE to 4 bits or 4-bit RLE) `step` is called exactly 16 times for 4-bit
// targets and 256 times for 8-bit targets, spread over the work. Other conversions never call
// it. RLE targets are stored bottom-up, as the format requires.
void convertpixelformat(tinternaldib& record, int targetkind, std::uint8_t option,
                        const std::function<void()>& step, std::uint32_t colour);

// The step total of a conversion that reports progress, 0 for the others.
int conversionsteps(int fromkind, int tokind);
