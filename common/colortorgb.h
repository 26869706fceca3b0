#pragma once

#include <cstdint>

// Resolves a colour value to plain RGB (0x00BBGGRR). Negative values name system colours (the
// high bit set, the colour index in the low byte); they take the Windows 95 default of that
// index. Other values keep their low 24 bits.
std::uint32_t colortorgb(std::int32_t colour);
