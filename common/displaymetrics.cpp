/*
 * Reads the primary QScreen: geometry gives the screen size, availableGeometry the work area and
 * depth the bit depth.
 */
#include "common/displaymetrics.h"

#include <QGuiApplication>
#include <QScreen>

tdisplaymetrics displaymetrics() {
    tdisplaymetrics m;
    if (qGuiApp == nullptr) {
        return m;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return m;
    }
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    m.screenwidth = all.width();
    m.screenheight = all.height();
    m.workleft = work.left();
    m.worktop = work.top();
    // Left plus width is one past QRect::right(), which keeps right and bottom exclusive.
    m.workright = work.left() + work.width();
    m.workbottom = work.top() + work.height();
    m.colourdepth = screen->depth();
    return m;
}
