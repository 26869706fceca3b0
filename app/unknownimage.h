#pragma once

#include "common/bitmapex.h"

// The placeholder shown in the wallpaper property wizard's preview when there is no decoded
// picture to show: a small grey card with a question mark, 24 bits per pixel.
tbitmapex unknownimage();
