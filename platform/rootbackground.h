#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// A picture as rows of 0x00RRGGBB pixels, the top row first, `width` pixels a row.
struct trootpicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Makes the picture the X root window's background, as X wallpaper setters do: a pixmap the
// size of the screen holding the picture at the top-left corner (cut to the screen) and
// `fillcolor` (a 0x00BBGGRR colour value) elsewhere, named by the root properties _XROOTPMAP_ID
// and ESETROOT_PMAP_ID so that see-through windows and other programs find it. The pixmap
// outlives our connection; the pixmap that a previous setter left behind the same way is freed.
// False without a display or when the server refused.
bool publishrootbackground(const trootpicture& picture, std::int32_t fillcolor);

// What the desktop shows behind the rectangle (root coordinates): the pixmap named by
// _XROOTPMAP_ID, tiled from the root's origin as the server tiles a background. Without such a
// pixmap, or with one that is gone or of another depth than the root, the rectangle is filled
// with `fallbackcolor` (0x00BBGGRR). Never reads other programs' windows. Empty without a
// display or for an empty rectangle.
trootpicture capturerootbackground(int x, int y, int width, int height, std::int32_t fallbackcolor);

} // namespace platform
