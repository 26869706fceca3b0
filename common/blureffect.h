#pragma once

class tbitmapex;

// Blends the picture with a copy shifted 4 pixels to the right, then with a copy of the result
// shifted 4 pixels to the left, each with ratio amount x 0.01. Amounts below 1 do nothing and
// write no line; amounts above 100 act as 100 (a full blend), which keeps every channel in range.
void blur(tbitmapex& picture, int amount);
