/*
 * Lets QPainter draw on a surface for the canvas's lifetime: the constructor copies the pixels
 * into an RGB32 image, dropping alpha, and begins painting only on a surface that is not lost and
 * not empty. The destructor ends painting, packs every image pixel back with alpha 255 and calls
 * changed(); nothing is written back for an unusable surface.
 */
#include "surface/vexelcanvas.h"

#include "surface/vexelsurface.h"

TVexelCanvas::TVexelCanvas(TVexelGenSurface& surface) : surface_(surface) {
    TVexelPixels& pixels = surface.pixels();
    usable_ = !surface.lost() && pixels.width() > 0 && pixels.height() > 0;
    image_ = QImage(pixels.width(), pixels.height(), QImage::Format_RGB32);
    const TVexelPixelFormat& f = pixels.format();
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            std::uint8_t a, r, g, b;
            f.unpack(pixels.pixel(x, y), a, r, g, b);
            line[x] = qRgb(r, g, b);
        }
    }
    if (usable_)
        painter_.begin(&image_);
}

TVexelCanvas::~TVexelCanvas() {
    if (!usable_)
        return;
    painter_.end();
    TVexelPixels& pixels = surface_.pixels();
    const TVexelPixelFormat& f = pixels.format();
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setpixel(x, y, f.pack(255, qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
    }
    surface_.changed();
}
