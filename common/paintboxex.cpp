#include "common/paintboxex.h"

#include <QPainter>

#include <algorithm>

tpaintboxex::tpaintboxex(QWidget* parent) : QWidget(parent) {}

void tpaintboxex::setBeveling(bool value) {
    if (value == beveling_)
        return;
    beveling_ = value;
    if (isVisible())
        update();
}

void tpaintboxex::drawsunkenbevel(QPainter& painter, int w, int h) {
    // Lines end before their last point, as the platform's line drawing does: one-pixel
    // rectangles keep the result exact whatever the pen.
    const QColor grey(128, 128, 128), white(255, 255, 255);
    painter.fillRect(0, 0, 1, h, grey);
    painter.fillRect(0, 0, w, 1, grey);
    painter.fillRect(1, h - 1, std::max(0, w - 2), 1, white);
    painter.fillRect(w - 1, 0, 1, h, white);
}

void tpaintboxex::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (OnPaint) {
        painter.save();
        OnPaint(painter);
        painter.restore();
    }
    if (beveling_)
        drawsunkenbevel(painter, width(), height());
}
