/*
 * Implements the see-through main window on top of the primary form: it paints from its backdrop
 * member, recaptures on moves, visible resizes and wallpaper changes, and answers the viewer's
 * messages by raising the window, rerunning the resize handling or recapturing; any other message
 * goes to the primary form.
 */
#include "common/transparentprimaryform.h"

#include <QMoveEvent>
#include <QResizeEvent>

ttransparentprimaryform::ttransparentprimaryform(std::string name, std::string publication,
                                                 QWidget* parent, Qt::WindowFlags flags)
    : tprimaryform(std::move(name), std::move(publication), parent,
                   flags | Qt::Window | Qt::FramelessWindowHint) {
    setAcceptDrops(true);
}

ttransparentprimaryform::~ttransparentprimaryform() {
    destroying_ = true;
}

void ttransparentprimaryform::SettingsChanged() {
    recapture();
}

void ttransparentprimaryform::ShowAtStart() {
    tprimaryform::ShowAtStart();
    // repaint paints at once instead of queueing an update, so the backdrop shows as soon as the
    // start-up show finishes.
    if (isVisible())
        repaint();
}

std::int64_t ttransparentprimaryform::WindowMessage(const platform::tmessage& message) {
    switch (message.message) {
    case bringtofront:
        bringforward();
        return 0;
    case bringtofrontandresize:
        bringforward();
        resizehandling();
        return 0;
    case viewerclosed:
        resizehandling();
        return 0;
    case viewergone:
        recapture();
        return 0;
    default:
        return tprimaryform::WindowMessage(message);
    }
}

void ttransparentprimaryform::bringforward() {
    // A hidden main window is neither raised nor activated, so these messages never make it
    // appear.
    if (!isVisible())
        return;
    raise();
    activateWindow();
}

void ttransparentprimaryform::resizehandling() {
    recapture();
    FormResize();
}

void ttransparentprimaryform::paintEvent(QPaintEvent*) {
    backdrop_.paint(*this);
}

void ttransparentprimaryform::moveEvent(QMoveEvent* event) {
    tprimaryform::moveEvent(event);
    if (isVisible())
        recapture();
}

void ttransparentprimaryform::resizeEvent(QResizeEvent* event) {
    // Unlike moves, a resize recaptures before the primary form's own resize handling runs.
    if (isVisible())
        recapture();
    tprimaryform::resizeEvent(event);
}
