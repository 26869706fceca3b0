#pragma once

#include <cstdint>

namespace platform {

// The desktop background colour as a 0x00BBGGRR colour value. Windows 95 teal (0x808000) when
// nothing is stored.
std::int32_t desktopcolor();

} // namespace platform
