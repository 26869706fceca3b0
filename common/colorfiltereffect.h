#pragma once

#include <cstdint>

class tbitmapex;

// Blends a picture filled with `colour` (system colours resolved) onto the picture, ratio 0.3.
void colorfilter(tbitmapex& picture, std::int32_t colour);
