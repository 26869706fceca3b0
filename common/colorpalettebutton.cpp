/*
 * A focusable colour swatch whose behaviour is exposed through optional std::function callbacks.
 * Mouse, key and focus events repaint it or call the matching callback when one is set. A click
 * needs a left press and a left release inside the widget, and pressed_ tracks the press between
 * the two events.
 */
#include "common/colorpalettebutton.h"

#include "common/colortorgb.h"
#include "common/paintboxex.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

QColor qcolor(std::int32_t colour) {
    const std::uint32_t rgb = colortorgb(colour);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

} // namespace

tcolorpalettebutton::tcolorpalettebutton(QWidget* parent) : QWidget(parent) {
    resize(20, 20);
    setFocusPolicy(Qt::StrongFocus);
}

void tcolorpalettebutton::setColor(std::int32_t value) {
    // An unchanged value skips the repaint. A hidden swatch shows the new colour when it next
    // paints.
    if (value == color_)
        return;
    color_ = value;
    if (isVisible())
        update();
}

void tcolorpalettebutton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    if (!isEnabled()) {
        painter.fillRect(rect(), QColor(192, 192, 192));
        tpaintboxex::drawsunkenbevel(painter, w, h);
    } else if (hasFocus()) {
        painter.fillRect(rect(), qcolor(color_));
        painter.fillRect(0, 0, w, 1, Qt::black);
        painter.fillRect(0, h - 1, w, 1, Qt::black);
        painter.fillRect(0, 0, 1, h, Qt::black);
        painter.fillRect(w - 1, 0, 1, h, Qt::black);
    } else {
        painter.fillRect(rect(), qcolor(color_));
        tpaintboxex::drawsunkenbevel(painter, w, h);
    }
}

void tcolorpalettebutton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        pressed_ = true;
    }
    QWidget::mousePressEvent(event);
}

void tcolorpalettebutton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget, or of another button, clears pressed_ without calling OnClick.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && OnClick)
        OnClick();
}

void tcolorpalettebutton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

void tcolorpalettebutton::keyPressEvent(QKeyEvent* event) {
    // OnKeyDown sees every key, Space included, before the swatch acts. Space with any modifier
    // falls through to QWidget.
    if (OnKeyDown)
        OnKeyDown(*event);
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (OnDblClick)
            OnDblClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void tcolorpalettebutton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the black focus frame appears in place of the bevel.
    update();
    if (OnEnter)
        OnEnter();
}

void tcolorpalettebutton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints so the bevel replaces the focus frame.
    update();
    if (OnExit)
        OnExit();
}
