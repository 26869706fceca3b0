#pragma once

class tbitmapex;

// Darkens rows 2 and 3 of every group of four, c -> trunc((1 - r) x c), and lightens rows 0 and
// 1 toward white, c -> trunc((1 - r) x c + r x 255), with r = 0.01 for pure white pixels and 0.05
// for all others. Palette pictures are converted to 24 bits first.
void interlace(tbitmapex& picture);
