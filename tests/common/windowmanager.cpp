/*
 * Test helpers that talk to the test's X server directly through Xlib. twindowmanager starts a
 * window manager process and waits until it announces itself. The xprobe functions read or change
 * window and root properties, each on a short-lived connection of its own opened through tdisplay.
 * trootproperty and ttraystandin instead hold their connection for their whole lifetime and undo
 * their change on destruction.
 */
#include "tests/common/windowmanager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

// A connection of the test's own for one probe.
class tdisplay {
public:
    // XOpenDisplay(nullptr) uses the DISPLAY environment variable. A failed open leaves a null
    // pointer, which each caller checks through operator bool before use.
    tdisplay() : display_(::XOpenDisplay(nullptr)) {}
    ~tdisplay() {
        if (display_)
            ::XCloseDisplay(display_);
    }
    tdisplay(const tdisplay&) = delete;
    tdisplay& operator=(const tdisplay&) = delete;
    Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    Display* display_;
};

// The 32-bit items of a window's property, at most `most` of them; none where the property is
// missing or of another type or format.
std::vector<unsigned long> longproperty(Display* display, Window window, const char* name,
                                        Atom type, long most) {
    std::vector<unsigned long> items;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so most caps the number of items read, and passing
    // False for delete leaves the property in place. Xlib returns format-32 data as an array of
    // long, hence the unsigned long view.
    if (::XGetWindowProperty(display, window, ::XInternAtom(display, name, False), 0, most, False,
                             type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    // Xlib can hand back data even when the type or format does not match, so the data is freed on
    // every path.
    if (data)
        ::XFree(data);
    return items;
}

// Starts a program found on PATH; the first argument is its name. -1 when it could not start.
pid_t spawn(std::vector<std::string> arguments) {
    // posix_spawnp needs mutable, null-terminated argv pointers. These point into the by-value
    // arguments, which outlive the call.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

bool managerannounced() {
    tdisplay display;
    // The manager counts as announced once the root's _NET_SUPPORTING_WM_CHECK holds exactly one
    // window id.
    return display && longproperty(display.get(), DefaultRootWindow(display.get()),
                                   "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1)
                              .size() == 1;
}

} // namespace

twindowmanager::twindowmanager() {
    pid_ = spawn({"openbox", "--sm-disable"});
    if (pid_ < 0)
        return;
    // Polls every 50 ms for up to 20 seconds. running_ keeps the last probe's result, so it stays
    // false if the manager never announced itself in time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(running_ = managerannounced()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

twindowmanager::~twindowmanager() {
    // Only a started process is signalled, and waitpid reaps it so that no zombie is left after
    // the test.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

namespace xprobe {

std::vector<std::string> netwmstate(unsigned long window) {
    std::vector<std::string> names;
    tdisplay display;
    if (!display)
        return names;
    // Reads at most 64 atoms and turns each into its name; an atom without a name is skipped.
    for (const Atom atom : longproperty(display.get(), window, "_NET_WM_STATE", XA_ATOM, 64)) {
        char* name = ::XGetAtomName(display.get(), atom);
        if (name) {
            names.emplace_back(name);
            ::XFree(name);
        }
    }
    return names;
}

void requestmove(unsigned long window, int x, int y) {
    tdisplay display;
    if (!display)
        return;
    XEvent event{};
    // The client message goes to the root window, where the window manager listens for it. XSync
    // makes sure it is sent before the connection closes.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = ::XInternAtom(display.get(), "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // Gravity from the window, x and y given, source: a pager (what acts for the user).
    event.xclient.data.l[0] = (1 << 8) | (1 << 9) | (2 << 12);
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    ::XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
    ::XSync(display.get(), False);
}

// Moves and resizes the window directly rather than asking the window manager. XSync flushes the
// request before the connection closes.
void configurewindow(unsigned long window, int x, int y, int width, int height) {
    tdisplay display;
    if (!display)
        return;
    ::XMoveResizeWindow(display.get(), window, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
    ::XSync(display.get(), False);
}

bool drag(int fromx, int fromy, int tox, int toy) {
    std::vector<std::string> arguments{
        "xdotool", "mousemove", std::to_string(fromx), std::to_string(fromy), "mousedown", "1"};
    // Steps, so that the window manager sees a drag and not a click.
    for (int step = 1; step <= 4; ++step) {
        // Integer division splits the path into four steps, so going from 0 to 10 passes 2, 5, 7
        // and 10.
        const int x = fromx + (tox - fromx) * step / 4, y = fromy + (toy - fromy) * step / 4;
        for (std::string a : {"sleep", "0.05", "mousemove"})
            arguments.push_back(a);
        arguments.push_back(std::to_string(x));
        arguments.push_back(std::to_string(y));
    }
    for (std::string a : {"sleep", "0.05", "mouseup", "1"})
        arguments.push_back(a);
    const pid_t pid = spawn(std::move(arguments));
    if (pid < 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ismapped(unsigned long window) {
    tdisplay display;
    XWindowAttributes attributes{};
    // IsViewable also needs every ancestor mapped, so a window whose parent is unmapped reads
    // false.
    return display && ::XGetWindowAttributes(display.get(), window, &attributes) &&
           attributes.map_state == IsViewable;
}

unsigned long rootpixmapid() {
    tdisplay display;
    if (!display)
        return 0;
    const std::vector<unsigned long> id = longproperty(
        display.get(), DefaultRootWindow(display.get()), "_XROOTPMAP_ID", XA_PIXMAP, 1);
    return id.size() == 1 ? id[0] : 0;
}

bool pixmapexists(unsigned long pixmap) {
    tdisplay display;
    if (!display)
        return false;
    // XGetGeometry on a missing pixmap raises an X error. The do-nothing handler keeps Xlib's
    // default handler from ending the test, and XSync collects the error before the previous
    // handler is restored.
    const auto previous = ::XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool exists =
        ::XGetGeometry(display.get(), pixmap, &root, &x, &y, &w, &h, &border, &depth);
    ::XSync(display.get(), False);
    ::XSetErrorHandler(previous);
    return exists;
}

trootproperty::trootproperty(bool monochromepixmap) : display_(::XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    const Window root = DefaultRootWindow(display_);
    // The monochrome case makes a real 64 by 64 pixmap of depth 1. The other case writes a fixed
    // id for which no pixmap is created.
    Pixmap pixmap = monochromepixmap ? ::XCreatePixmap(display_, root, 64, 64, 1) : 0x1FFFFF;
    const Atom atom = ::XInternAtom(display_, "_XROOTPMAP_ID", False);
    ::XChangeProperty(display_, root, atom, XA_PIXMAP, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pixmap), 1);
    ::XSync(display_, False);
}

trootproperty::~trootproperty() {
    if (!display_)
        return;
    const Atom atom = ::XInternAtom(display_, "_XROOTPMAP_ID", False);
    ::XDeleteProperty(display_, DefaultRootWindow(display_), atom);
    ::XCloseDisplay(display_);
}

} // namespace xprobe

ttraystandin::ttraystandin() : display_(::XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    const Window root = DefaultRootWindow(display_);
    window_ = ::XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = ::XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    ::XSetSelectionOwner(display_, selection, window_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    // The MANAGER message on the root tells clients that the tray selection has a new owner,
    // giving the timestamp, the selection atom and the owner window.
    event.xclient.message_type = ::XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection);
    event.xclient.data.l[2] = static_cast<long>(window_);
    ::XSendEvent(display_, root, False, StructureNotifyMask, &event);
    ::XSync(display_, False);
}

// Destroying the owner window gives up the tray selection along with it.
ttraystandin::~ttraystandin() {
    if (!display_)
        return;
    ::XDestroyWindow(display_, window_);
    ::XCloseDisplay(display_);
}
