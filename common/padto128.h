#pragma once

class tbitmapex;

// Makes `target` a 24-bit picture whose width and height are the source's rounded up to
// multiples of 128 (128 stays 128, 129 becomes 256) and draws the source centred on it. The
// target is not cleared first: a target that already had that size keeps its border.
void padto128(tbitmapex& target, const tbitmapex& source);
