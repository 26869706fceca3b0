#pragma once

class tbitmapex;

// Blends `overlay` into `target`: every channel becomes trunc((1 - r) x target + r x overlay),
// with r held as a six-byte real. Pictures of different sizes answer false and change nothing.
// Palette pictures (any kind below 24 bits) are converted, both of them, to 24 bits first and to
// 8 bits at the end. Channel results are kept within 0..255 for any ratio.
bool blend(tbitmapex& target, tbitmapex& overlay, long double ratio);

// Blends copies of both pictures and makes the target take the result only on success, so the
// target is never left half-changed and the overlay is never converted.
bool blendcopies(tbitmapex& target, const tbitmapex& overlay, long double ratio);
