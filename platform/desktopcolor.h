#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The desktop background colour as a 0x00BBGGRR colour value: the "Background" value under the
// current user's "control panel\colors" key, three decimals each followed by a blank. Windows 95
// teal (0x808000) when nothing (or nothing readable) is stored.
std::int32_t desktopcolor();

// Stores the colour as "Background" and paints the X root window with it, when there is a
// display. Colour values are taken without their highest byte.
void setdesktopcolor(std::int32_t color);

// The stored text of a colour ("255 0 0 " for red) and back; -1 when the text is not three
// decimals from 0 to 255.
std::string desktopcolortext(std::int32_t color);
std::int32_t parsedesktopcolor(std::string_view text);

inline constexpr std::int32_t standarddesktopcolor = 0x808000;

} // namespace platform
