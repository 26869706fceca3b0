#pragma once

class tbitmapex;

// The clipboard glue of tbitmapex: the standard DIB format travels as MIME "image/bmp" (a BMP
// file, i.e. the packed DIB behind a 14-byte file header). Both need a QGuiApplication.

// Puts the picture on the clipboard.
void savetoclipboard(const tbitmapex& picture);

// Takes the picture from the clipboard; anything else there, or nothing, throws the
// invalid-graphic error "encounted error." and keeps the picture.
void assignfromclipboard(tbitmapex& picture);
