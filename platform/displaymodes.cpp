/*
 * Lists and switches display modes through X RandR 1.2 or later. unique_ptr wrappers free each
 * Xlib and RandR result, terrortrap turns X errors into a flag, and both listing and switching
 * work on one output, the primary or else the first with a CRTC. tdisplaymodeswitch records the
 * CRTC and screen state before changing them and keeps its connection, so restore, also run by the
 * destructor, can put them back.
 */
#include "platform/displaymodes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace platform {

namespace {

struct displaycloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct resourcesfree {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct outputfree {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct crtcfree {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
using tdisplay = std::unique_ptr<Display, displaycloser>;
using tresources = std::unique_ptr<XRRScreenResources, resourcesfree>;
using toutput = std::unique_ptr<XRROutputInfo, outputfree>;
using tcrtc = std::unique_ptr<XRRCrtcInfo, crtcfree>;

// Collects the X errors of the requests made while it lives, instead of Xlib's default
// handling, which ends the program: a refused mode or size is then only a failed switch. The
// handler is process-wide, so the flag it sets is too.
std::atomic<bool> xrequestfailed{false};

class terrortrap {
public:
    explicit terrortrap(Display* display) : display_(display) {
        // Syncing first makes errors of earlier requests reach the old handler, not this trap.
        XSync(display_, False);
        xrequestfailed.store(false);
        // A captureless lambda converts to the plain function pointer XSetErrorHandler takes; it
        // only sets the flag, so the program goes on.
        previous_ = XSetErrorHandler([](Display*, XErrorEvent*) {
            xrequestfailed.store(true);
            return 0;
        });
    }
    ~terrortrap() {
        // The final sync collects errors of requests still queued before the old handler returns.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    terrortrap(const terrortrap&) = delete;
    terrortrap& operator=(const terrortrap&) = delete;
    // Whether a request so far was refused.
    bool failed() const {
        // Errors arrive asynchronously, so pending requests are flushed and answered before the
        // flag is read.
        XSync(display_, False);
        return xrequestfailed.load();
    }

private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// A connection to a server whose RandR can change modes (version 1.2 or later).
tdisplay openrandr() {
    tdisplay display(XOpenDisplay(nullptr));
    int event = 0, error = 0, major = 0, minor = 0;
    // Versions before 1.2 lack the CRTC and output requests used here.
    if (!display || !XRRQueryExtension(display.get(), &event, &error) ||
        !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 2))
        return nullptr;
    return display;
}

// The output whose modes count: the primary one, else the first that drives a CRTC.
toutput screenoutput(Display* display, XRRScreenResources& resources, RROutput& id) {
    const RROutput primary = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    // Pass 0 looks only at the primary output, pass 1 at all; an output without a CRTC is skipped
    // in both.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < resources.noutput; ++i) {
            if (pass == 0 && resources.outputs[i] != primary)
                continue;
            toutput output(XRRGetOutputInfo(display, &resources, resources.outputs[i]));
            if (output && output->crtc != 0) {
                id = resources.outputs[i];
                return output;
            }
        }
    }
    return nullptr;
}

const XRRModeInfo* modeinfo(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].id == id)
            return &resources.modes[i];
    return nullptr;
}

// Whole hertz, rounded to the nearest; interlaced modes show twice the frames, double-scanned
// ones half.
int refreshof(const XRRModeInfo& mode) {
    // e.g. dotClock 148500000, hTotal 2200, vTotal 1125 gives 148500000 / 2475000 = 60 Hz;
    // interlaced, the halved lines give 120.
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    if (mode.hTotal == 0 || lines == 0)
        return 0;
    return static_cast<int>(
        std::lround(static_cast<double>(mode.dotClock) / (mode.hTotal * lines)));
}

tdisplaymode describe(const XRRModeInfo& mode) {
    return {static_cast<int>(mode.width), static_cast<int>(mode.height), refreshof(mode)};
}

} // namespace

std::vector<tdisplaymode> displaymodes(std::size_t most) {
    std::vector<tdisplaymode> modes;
    tdisplay display = openrandr();
    if (!display)
        return modes;
    tresources resources(XRRGetScreenResources(display.get(), DefaultRootWindow(display.get())));
    RROutput id = 0;
    toutput output = resources ? screenoutput(display.get(), *resources, id) : nullptr;
    if (!output)
        return modes;
    // Mode ids the resources do not list are skipped; at most `most` modes are kept, in the
    // output's order.
    for (int i = 0; i < output->nmode && modes.size() < most; ++i)
        if (const XRRModeInfo* mode = modeinfo(*resources, output->modes[i]))
            modes.push_back(describe(*mode));
    return modes;
}

tdisplaymodeswitch::tdisplaymodeswitch(int width, int height, int refresh) {
    tdisplay display = openrandr();
    // Each early return leaves display_ null, so restore does nothing and the connection closes
    // with its unique_ptr.
    if (!display)
        return;
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);
    tresources resources(XRRGetScreenResources(d, root));
    RROutput outputid = 0;
    toutput output = resources ? screenoutput(d, *resources, outputid) : nullptr;
    if (!output)
        return;
    tcrtc crtc(XRRGetCrtcInfo(d, resources.get(), output->crtc));
    if (!crtc)
        return;
    const XRRModeInfo* chosen = nullptr;
    // The first listed mode of that size wins; a refresh of 0 accepts any rate.
    for (int i = 0; i < output->nmode && !chosen; ++i) {
        const XRRModeInfo* mode = modeinfo(*resources, output->modes[i]);
        if (mode && static_cast<int>(mode->width) == width &&
            static_cast<int>(mode->height) == height &&
            (refresh == 0 || refreshof(*mode) == refresh))
            chosen = mode;
    }
    if (!chosen)
        return;
    // The CRTC's mode, position, rotation and outputs and the screen's pixel and millimetre size
    // are saved before any change, for putback.
    crtc_ = output->crtc;
    previousmode_ = crtc->mode;
    previousx_ = crtc->x;
    previousy_ = crtc->y;
    previousrotation_ = crtc->rotation;
    previousoutputs_.assign(crtc->outputs, crtc->outputs + crtc->noutput);
    previouswidth_ = DisplayWidth(d, screen);
    previousheight_ = DisplayHeight(d, screen);
    previousmmwidth_ = DisplayWidthMM(d, screen);
    previousmmheight_ = DisplayHeightMM(d, screen);
    mode_ = describe(*chosen);

    // With this output alone on the screen, the screen takes the mode's size, as a full-screen
    // mode change does; beside other outputs the screen keeps its size and the mode must fit.
    int active = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        tcrtc other(XRRGetCrtcInfo(d, resources.get(), resources->crtcs[i]));
        active += other && other->mode != 0;
    }
    resize_ = active == 1;
    // A larger mode would not fit a screen that keeps its size, so nothing is switched.
    if (!resize_ && (mode_.width > previouswidth_ || mode_.height > previousheight_))
        return;

    bool switched = false;
    {
        terrortrap trap(d);
        // The screen first grows to cover both sizes, since a CRTC may not extend past the screen;
        // e.g. 1024x768 to 1280x720 passes through 1280x768.
        if (resize_)
            setscreensize(d, std::max(mode_.width, previouswidth_),
                          std::max(mode_.height, previousheight_));
        // The switch drives only this output, at 0,0 without rotation.
        RROutput only[] = {outputid};
        switched = XRRSetCrtcConfig(d, resources.get(), crtc_, CurrentTime, 0, 0, chosen->id,
                                    RR_Rotate_0, only, 1) == RRSetConfigSuccess;
        if (switched && resize_)
            setscreensize(d, mode_.width, mode_.height);
        // A successful reply still counts as failure when any trapped request was refused.
        switched = switched && !trap.failed();
    }
    // The connection is kept even on failure, because putback needs it; restore closes it.
    display_ = display.release();
    if (!switched) {
        // Whatever did change goes back.
        restore();
    }
}

void tdisplaymodeswitch::setscreensize(_XDisplay* d, int width, int height) const {
    // The physical size scales with the pixels, so the resolution in dots per inch stays.
    const auto mm = [](int pixels, int was, int wasmm) {
        // e.g. 1920 pixels at 508 mm resized to 1280 gives 1280 * 508 / 1920 = 338 mm; with no
        // known size the pixel count is passed as millimetres.
        return was > 0 && wasmm > 0 ? std::max(1, pixels * wasmm / was) : pixels;
    };
    XRRSetScreenSize(d, DefaultRootWindow(d), width, height,
                     mm(width, previouswidth_, previousmmwidth_),
                     mm(height, previousheight_, previousmmheight_));
}

void tdisplaymodeswitch::putback() {
    Display* d = display_;
    tresources resources(XRRGetScreenResources(d, DefaultRootWindow(d)));
    if (!resources)
        return;
    terrortrap trap(d);
    // As in the switch, the screen covers both sizes while the CRTC changes, then takes its old
    // size.
    if (resize_)
        setscreensize(d, std::max(previouswidth_, mode_.width),
                      std::max(previousheight_, mode_.height));
    // The trap keeps refused requests from ending the program; putback answers nothing either way.
    XRRSetCrtcConfig(d, resources.get(), crtc_, CurrentTime, previousx_, previousy_, previousmode_,
                     previousrotation_, previousoutputs_.data(),
                     static_cast<int>(previousoutputs_.size()));
    if (resize_)
        setscreensize(d, previouswidth_, previousheight_);
}

void tdisplaymodeswitch::restore() {
    if (!display_)
        return;
    putback();
    XCloseDisplay(display_);
    // Nulling the pointer makes the putback run once, whether restore is reached from the
    // constructor or the destructor.
    display_ = nullptr;
}

tdisplaymodeswitch::~tdisplaymodeswitch() {
    restore();
}

} // namespace platform
