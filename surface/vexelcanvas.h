#pragma once

#include <QImage>
#include <QPainter>

class TVexelGenSurface;

// A painter over a surface's pixels, the counterpart of a GDI canvas on the surface's device
// context: drawing happens on an image of the surface, which goes back into the surface (and
// from there to its texture) when the canvas is destroyed. Use it on the device's thread.
class TVexelCanvas {
public:
    explicit TVexelCanvas(TVexelGenSurface& surface);
    ~TVexelCanvas();
    TVexelCanvas(const TVexelCanvas&) = delete;
    TVexelCanvas& operator=(const TVexelCanvas&) = delete;

    QPainter& painter() { return painter_; }
    // Whether the surface could be drawn on when the canvas was made.
    bool usable() const { return usable_; }

private:
    TVexelGenSurface& surface_;
    QImage image_;
    QPainter painter_;
    bool usable_ = false;
};
