#include "common/colortorgb.h"

#include <array>

namespace {

// Windows 95 default system colours, indexed by the system colour number (0x00BBGGRR).
constexpr std::array<std::uint32_t, 25> systemcolours = {
    0xC0C0C0, // scroll bar
    0x808000, // background (desktop)
    0x800000, // active caption
    0x808080, // inactive caption
    0xC0C0C0, // menu
    0xFFFFFF, // window
    0x000000, // window frame
    0x000000, // menu text
    0x000000, // window text
    0xFFFFFF, // caption text
    0xC0C0C0, // active border
    0xC0C0C0, // inactive border
    0x808080, // application workspace
    0x800000, // highlight
    0xFFFFFF, // highlight text
    0xC0C0C0, // button face
    0x808080, // button shadow
    0x808080, // grey text
    0x000000, // button text
    0xC0C0C0, // inactive caption text
    0xFFFFFF, // button highlight
    0x000000, // 3D dark shadow
    0xDFDFDF, // 3D light
    0x000000, // info text
    0xE1FFFF, // info background
};

} // namespace

std::uint32_t colortorgb(std::int32_t colour) {
    if (colour < 0) {
        const auto index = static_cast<std::uint32_t>(colour) & 0xFF;
        return index < systemcolours.size() ? systemcolours[index] : 0;
    }
    return static_cast<std::uint32_t>(colour) & 0xFFFFFF;
}
