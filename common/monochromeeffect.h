#pragma once

class tbitmapex;

// Converts the picture to 24 bits and turns every pixel grey: (red + green + blue) div 3.
void monochrome(tbitmapex& picture);
