#pragma once

class tbitmapex;

// Inverts every pixel value bit by bit: 24-bit channels become 255 - c, palette pictures invert
// their indices and keep their palette.
void negative(tbitmapex& picture);
