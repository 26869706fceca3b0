/*
 * Draws a fixed 64 x 48 placeholder on a fresh 24-bit bitmap: a light grey card with a grey
 * border, a white highlight along its inner left and top edges, and a question mark in a single
 * colour, built from a three-pixel-wide polyline for the hook and a small rectangle for the dot.
 */
#include "app/unknownimage.h"

#include "common/canvasex.h"

#include <QFont>

namespace {
constexpr int cardwidth = 64;
constexpr int cardheight = 48;
} // namespace

tbitmapex unknownimage() {
    tbitmapex picture;
    picture.setbitcount(24);
    picture.setwidth(cardwidth);
    picture.setheight(cardheight);
    tcanvasex canvas(picture);
    canvas.pen = {0x808080, 1};
    canvas.brush = {0xE0E0E0, false};
    canvas.rectangle(0, 0, cardwidth, cardheight);
    canvas.pen = {0xFFFFFF, 1};
    canvas.moveto(1, cardheight - 2);
    canvas.lineto(1, 1);
    canvas.lineto(cardwidth - 2, 1);
    // The mark is drawn as lines, not text, so that it looks the same whatever fonts exist.
    canvas.pen = {0x800000, 3};
    canvas.moveto(24, 17);
    canvas.lineto(27, 13);
    canvas.lineto(37, 13);
    canvas.lineto(40, 17);
    canvas.lineto(40, 21);
    canvas.lineto(32, 26);
    canvas.lineto(32, 31);
    canvas.brush = {0x800000, false};
    canvas.pen = {0x800000, 1};
    canvas.rectangle(30, 35, 35, 40);
    return picture;
}
