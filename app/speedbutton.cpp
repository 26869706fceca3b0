/*
 * Paints a small fixed-size button by hand: a grey face with a one-pixel bevel whose light and
 * dark edges swap while the button is pressed or checked, and one of four glyphs drawn as filled
 * shapes around the centre.
 */
#include "app/speedbutton.h"

#include <QPainter>
#include <QPolygon>

tspeedbutton::tspeedbutton(tglyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
    // The size is pinned to the same 15 x 12 that sizeHint() reports, so no layout can stretch the
    // bevel or move the glyph off centre.
    setFixedSize(15, 12);
    setFocusPolicy(Qt::NoFocus);
}

void tspeedbutton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    // A checked button paints exactly like one held down, so a checkable button shows sunken for
    // as long as it stays checked.
    const bool down = isDown() || isChecked();
    painter.fillRect(rect(), QColor(192, 192, 192));
    const QColor light(255, 255, 255), dark(128, 128, 128);
    painter.setPen(down ? dark : light);
    painter.drawLine(0, 0, w - 2, 0);
    painter.drawLine(0, 0, 0, h - 2);
    painter.setPen(down ? light : dark);
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);

    // The glyph sits in the middle, one pixel lower and to the right while pressed.
    const int cx = w / 2 + (down ? 1 : 0), cy = h / 2 + (down ? 1 : 0);
    const QColor ink = isEnabled() ? QColor(0, 0, 0) : dark;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    switch (glyph_) {
    case tglyph::pause:
        painter.drawRect(cx - 3, cy - 3, 2, 6);
        painter.drawRect(cx + 1, cy - 3, 2, 6);
        break;
    case tglyph::clear:
        painter.drawRect(cx - 3, cy - 3, 6, 6);
        break;
    case tglyph::previous:
        painter.drawPolygon(
            QPolygon({QPoint(cx + 2, cy - 3), QPoint(cx + 2, cy + 3), QPoint(cx - 2, cy)}));
        break;
    case tglyph::next:
        painter.drawPolygon(
            QPolygon({QPoint(cx - 2, cy - 3), QPoint(cx - 2, cy + 3), QPoint(cx + 2, cy)}));
        break;
    }
}
