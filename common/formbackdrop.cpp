/*
 * Keeps a picture of the root background under a window's screen rectangle and paints it as that
 * window's background. capture stores the bitmap and a QImage of it for painting. The window's
 * first paint captures lazily, and both that path and recapture then make every gauge panel among
 * the window's descendants rebuild its layers.
 */
#include "common/formbackdrop.h"

#include "common/gaugepanel.h"
#include "common/rootbackgroundbitmap.h"

#include <QPainter>
#include <QWidget>

void tformbackdrop::capture(const QWidget& window) {
    ++captures_;
    const QRect place(window.mapToGlobal(QPoint(0, 0)), window.size());
    tbitmapex picture = capturerootbackground(place);
    // A picture whose size differs from the window's leaves the earlier one and captured_ as they
    // were, though the count still grows.
    if (picture.width() != place.width() || picture.height() != place.height())
        return; // no display: keep what there is
    bitmap_ = std::move(picture);
    image_ = bitmap_.toimage();
    captured_ = true;
}

void tformbackdrop::rebuildpanels(QWidget& window) {
    for (QWidget* child : window.findChildren<QWidget*>())
        if (auto* panel = dynamic_cast<tgaugepanel*>(child)) {
            panel->RebuildLayers();
            panel->update();
        }
}

void tformbackdrop::recapture(QWidget& window) {
    capture(window);
    rebuildpanels(window);
    window.update();
}

void tformbackdrop::paint(QWidget& window) {
    // The capture waits for the first paint, and later paints only draw the stored image.
    if (firstpaint_) {
        firstpaint_ = false;
        capture(window);
        rebuildpanels(window);
    }
    if (image_.isNull())
        return;
    QPainter painter(&window);
    painter.drawImage(QPoint(0, 0), image_);
}
