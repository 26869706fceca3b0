/*
 * Helpers that change and read the tests' X server through Xlib, each on its own display
 * connection. txrandrmode keeps its connection open for its lifetime. It adds the named 1024 × 768
 * mode to the first output unless the server already lists it. It removes the mode again only when
 * it added it. The screen-saver helpers open and close a connection on each call.
 */
#include "tests/platform/xserver.h"

#include <cstring>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

txrandrmode::txrandrmode() : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    const Window root = DefaultRootWindow(display_);
    // Only the first output takes the mode, and crtcsize reads only the first CRTC.
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    output_ = resources->outputs[0];
    // A death test's child process finds the mode that its parent added.
    for (int i = 0; i < resources->nmode; ++i)
        if (std::strcmp(resources->modes[i].name, "panorel1024x768") == 0)
            mode_ = resources->modes[i].id;
    XRRFreeScreenResources(resources);
    // An existing mode leaves owned_ false, so this object's destructor leaves it in place for the
    // process that added it.
    if (mode_ != 0)
        return;
    owned_ = true;
    XRRModeInfo info;
    // Zeroing covers the fields not set below, such as the id, hSkew and modeFlags.
    std::memset(&info, 0, sizeof info);
    char name[] = "panorel1024x768";
    info.width = 1024;
    info.height = 768;
    info.dotClock = 65000000;
    info.hSyncStart = 1048;
    info.hSyncEnd = 1184;
    info.hTotal = 1344;
    info.vSyncStart = 771;
    info.vSyncEnd = 777;
    info.vTotal = 806;
    info.name = name;
    info.nameLength = static_cast<unsigned>(std::strlen(name));
    mode_ = XRRCreateMode(display_, root, &info);
    XRRAddOutputMode(display_, output_, mode_);
    // XSync waits until the server has handled the creation, so the mode is there when the
    // constructor returns.
    XSync(display_, False);
}

txrandrmode::~txrandrmode() {
    if (!display_)
        return;
    if (!owned_) {
        XCloseDisplay(display_);
        return;
    }
    // The mode is detached from the output before it is destroyed, the reverse of the order the
    // constructor used.
    XRRDeleteOutputMode(display_, output_, mode_);
    XRRDestroyMode(display_, mode_);
    XCloseDisplay(display_);
}

std::pair<int, int> txrandrmode::crtcsize() const {
    XRRScreenResources* resources = XRRGetScreenResources(display_, DefaultRootWindow(display_));
    // Width and height are the CRTC's current ones. An open display is required, since display_ is
    // used unchecked.
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, resources->crtcs[0]);
    const std::pair<int, int> size{static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    return size;
}

std::pair<int, int> txrandrmode::screensize() const {
    // Asked of the server, not of the connection's copy made when it opened.
    int sizes = 0;
    XRRScreenSize* size = XRRSizes(display_, DefaultScreen(display_), &sizes);
    Rotation rotation = 0;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display_, DefaultRootWindow(display_));
    const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
    XRRFreeScreenConfigInfo(config);
    // The current configuration's index selects its entry from the list of sizes the server
    // offers.
    return {size[current].width, size[current].height};
}

void setscreensavertimeout(int seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    // An interval of 0 disables cycling; the reset restarts the idle timer, so the timeout counts
    // from this call.
    XSetScreenSaver(display, seconds, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(display, ScreenSaverReset);
    XCloseDisplay(display);
}

bool screensaveron() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
    // Also false when no display can be opened.
    const bool on = info->state == ScreenSaverOn;
    XFree(info);
    XCloseDisplay(display);
    return on;
}
