#pragma once

#include "common/bitmapex.h"

#include <QRect>

// The desktop's background as the program's pictures: what the desktop paints behind a window
// (the see-through forms' backdrop) and the publication of each composed wallpaper, so that the
// see-through gauge and plain window managers show the current wallpaper.

// Publishes the picture as the root background: placed at the top-left corner of the screen, as
// the viewer shows it over the work area, cut to the screen, the rest in the desktop colour.
// False without a display or when the server refused.
bool publishrootbackground(const tbitmapex& picture);

// A 24-bit picture of what the desktop paints behind the rectangle (screen coordinates): the
// published root background, or the desktop colour where there is none. A picture of the
// rectangle's size, or the default picture without a display or for an empty rectangle.
tbitmapex capturerootbackground(QRect screenrect);
