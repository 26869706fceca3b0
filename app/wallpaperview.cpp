/*
 * Shows the controller's current picture on a black, frameless, top-most dialog that covers the
 * whole screen. The constructor keeps the picture as an image with the work area's size, painting
 * draws only that part of it, and Enter, Esc or a mouse press accept the dialog.
 */
#include "app/wallpaperview.h"

#include "engine/wallpapercontroler.h"

#include <QKeyEvent>
#include <QPainter>

Twallpaperviewform::Twallpaperviewform(const twallpapercontroler& controller,
                                       const tdisplaymetrics& metrics, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      wallpaper_(controller.current.toimage()),
      workarea_(metrics.workright - metrics.workleft, metrics.workbottom - metrics.worktop) {
    setObjectName(QStringLiteral("wallpaperviewform"));
    setModal(true);
    // A black window background with auto-fill makes every screen pixel that the picture does not
    // cover show black.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setGeometry(0, 0, metrics.screenwidth, metrics.screenheight);
}

void Twallpaperviewform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The source rectangle is clipped to the work area. On a 1920 x 1080 screen with a 1920 x 1040
    // work area, the bottom 40 rows stay black.
    painter.drawImage(QPoint(0, 0), wallpaper_, QRect(QPoint(0, 0), workarea_));
}

void Twallpaperviewform::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        accept();
        break;
    default:
        // Other keys go on to the parent. Esc accepts here instead of rejecting.
        event->ignore();
    }
}

void Twallpaperviewform::mousePressEvent(QMouseEvent*) {
    accept();
}
