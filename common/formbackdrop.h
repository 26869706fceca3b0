#pragma once

#include "common/bitmapex.h"

#include <QImage>

class QWidget;

// What the desktop paints behind a see-through window, kept for the window: captured from the
// root background for the window's screen rectangle (never from the screen, so the window's own
// controls are not part of it), painted as the window's background, and handed to the gauge
// panels the window owns, which are rebuilt whenever it is captured again.
class tformbackdrop {
public:
    // Captures for the window's current place and size.
    void capture(const QWidget& window);
    // Captures, rebuilds and repaints every gauge panel of the window, and repaints the window.
    void recapture(QWidget& window);
    // Paints the backdrop as the window's background; on the window's first paint it captures
    // and rebuilds the gauge panels first.
    void paint(QWidget& window);

    // The captured picture, or null while nothing has been captured.
    const tbitmapex* bitmap() const { return captured_ ? &bitmap_ : nullptr; }
    int capturecount() const { return captures_; }

private:
    static void rebuildpanels(QWidget& window);

    tbitmapex bitmap_;
    QImage image_;
    bool captured_ = false;
    bool firstpaint_ = true;
    int captures_ = 0;
};
