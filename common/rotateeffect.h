#pragma once

class tbitmapex;

// Turns the picture clockwise by 90, 180 or 270 degrees (it becomes 24 bits). Every other angle
// (0, 360, negative or not a multiple of 90) leaves it unchanged and writes no line.
void rotate(tbitmapex& picture, int angle);
