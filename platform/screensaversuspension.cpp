/*
 * Opens an X connection of its own, suspends the screen saver on it when the extension is at least
 * version 1.1, and keeps that connection open until destruction.
 */
#include "platform/screensaversuspension.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

tscreensaversuspension::tscreensaversuspension() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    // Suspension came with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(display, &event, &error) ||
        !XScreenSaverQueryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 1)) {
        XCloseDisplay(display);
        return;
    }
    XScreenSaverSuspend(display, True);
    // Waits for the server, so the suspension is in force when the constructor returns.
    XSync(display, False);
    display_ = display;
}

tscreensaversuspension::~tscreensaversuspension() {
    if (!display_)
        return;
    XScreenSaverSuspend(display_, False);
    XCloseDisplay(display_);
}

} // namespace platform
