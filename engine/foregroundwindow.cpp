/*
 * Reads and sets the X foreground window over a display connection opened for each call and closed
 * by tdisplay. activewindow reads the root's _NET_ACTIVE_WINDOW and reports whether the window
 * manager keeps it; foregroundwindow falls back to the input focus without it, and
 * setforegroundwindow asks the window manager first, then raises and focuses the window itself,
 * with X errors silenced meanwhile.
 */
#include "engine/foregroundwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <mutex>

namespace {

struct tdisplayclose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using tdisplay = std::unique_ptr<Display, tdisplayclose>;

// Errors about windows that went away meanwhile are expected; Xlib's default handler would end
// the program for them. The handler is process-wide, so it is swapped only around our requests.
std::mutex handlermutex;

int ignoreerror(Display*, XErrorEvent*) {
    return 0;
}

class tquieterrors {
public:
    explicit tquieterrors(Display* display) : display_(display), lock_(handlermutex) {
        previous_ = XSetErrorHandler(ignoreerror);
    }
    // XSync first, so errors of requests still queued arrive while ignoreerror is installed.
    ~tquieterrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    tquieterrors(const tquieterrors&) = delete;
    tquieterrors& operator=(const tquieterrors&) = delete;

private:
    Display* display_;
    std::lock_guard<std::mutex> lock_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

Window activewindow(Display* display, bool& supported) {
    supported = false;
    // Only-if-exists: None when no client has made the atom, so the property cannot exist either.
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (active == None)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window window = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Support is claimed only for a single 32-bit window value; a set property holding None
        // still counts as supported and gives None.
        if (type == XA_WINDOW && format == 32 && count == 1) {
            supported = true;
            window = *reinterpret_cast<Window*>(data);
        }
        XFree(data);
    }
    return window;
}

} // namespace

std::int64_t foregroundwindow() {
    tdisplay display(XOpenDisplay(nullptr));
    if (!display)
        return 0;
    bool supported = false;
    const Window active = activewindow(display.get(), supported);
    // A supported but empty active window answers 0 without trying the focus.
    if (supported)
        return static_cast<std::int64_t>(active);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    // PointerRoot means focus follows the pointer, which names no window.
    if (focus == None || focus == PointerRoot)
        return 0;
    return static_cast<std::int64_t>(focus);
}

void setforegroundwindow(std::int64_t handle) {
    if (handle <= 0)
        return;
    tdisplay display(XOpenDisplay(nullptr));
    if (!display)
        return;
    const auto window = static_cast<Window>(handle);
    // Declared after display, so it is destroyed first: the sync and handler swap happen before
    // the connection closes.
    tquieterrors quiet(display.get());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), window, &attributes) ||
        attributes.map_state != IsViewable)
        return;
    bool supported = false;
    activewindow(display.get(), supported);
    if (supported) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // the request comes from a pager-like tool: always honoured
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, where the window manager listens for such
        // requests.
        XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XRaiseWindow(display.get(), window);
    XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
}
