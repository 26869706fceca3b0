/*
 * Implements the see-through window by delegating to its backdrop member: painting draws the
 * captured backdrop, and moves, resizes while visible, settings changes and the viewer-gone
 * message each trigger a recapture that also refreshes the gauge panels.
 */
#include "common/transparentform.h"

#include <QMoveEvent>
#include <QResizeEvent>

ttransparentform::ttransparentform(std::string name, std::string publication, QWidget* parent,
                                   Qt::WindowFlags flags)
    : tadvancedform(std::move(name), std::move(publication), parent,
                    flags | Qt::Window | Qt::FramelessWindowHint) {
    setAcceptDrops(true);
}

ttransparentform::~ttransparentform() {
    destroying_ = true;
}

void ttransparentform::SettingsChanged() {
    recapture();
}

std::int64_t ttransparentform::WindowMessage(const platform::tmessage& message) {
    if (message.message == viewergone) {
        recapture();
        return 0;
    }
    return tadvancedform::WindowMessage(message);
}

void ttransparentform::paintEvent(QPaintEvent*) {
    backdrop_.paint(*this);
}

void ttransparentform::moveEvent(QMoveEvent* event) {
    tadvancedform::moveEvent(event);
    // A hidden window is not recaptured, so moving or sizing it before it is shown costs no read
    // of the root background.
    if (isVisible())
        recapture();
}

void ttransparentform::resizeEvent(QResizeEvent* event) {
    tadvancedform::resizeEvent(event);
    if (isVisible())
        recapture();
}
