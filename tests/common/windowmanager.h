#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;

// A real window manager (openbox) on the test's private X server while the object lives: the
// behaviour that only a window manager gives (stacking states, taskbar hints, moves it makes for
// the user) is checked against it. It is started once and stopped, by its own process id, when
// the object goes away.
class twindowmanager {
public:
    twindowmanager();
    ~twindowmanager();
    twindowmanager(const twindowmanager&) = delete;
    twindowmanager& operator=(const twindowmanager&) = delete;

    // True once the manager has announced itself on the root window.
    bool running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// What the X server holds for a window, read on a connection of the test's own.
namespace xprobe {

// The atom names in the window's _NET_WM_STATE.
std::vector<std::string> netwmstate(unsigned long window);
// Asks the window manager to move the window as a pager or a drag would
// (_NET_MOVERESIZE_WINDOW), and moves and resizes it as another client would (XConfigureWindow).
void requestmove(unsigned long window, int x, int y);
void configurewindow(unsigned long window, int x, int y, int width, int height);
// Drags with the left mouse button from one screen point to another as a user would (through
// the XTEST extension, by xdotool); false when that could not be run.
bool drag(int fromx, int fromy, int tox, int toy);
// The root window's top-level children that are mapped (the frames a manager made, or the
// clients themselves without one).
bool ismapped(unsigned long window);

// The pixmap that the root's _XROOTPMAP_ID names (0 for none), and whether a pixmap exists.
unsigned long rootpixmapid();
bool pixmapexists(unsigned long pixmap);

// Puts a pixmap id of the test's choosing into _XROOTPMAP_ID while it lives: a pixmap of
// another depth than the root's, or one that does not exist (left by a setter that is gone).
class trootproperty {
public:
    explicit trootproperty(bool monochromepixmap);
    ~trootproperty();
    trootproperty(const trootproperty&) = delete;
    trootproperty& operator=(const trootproperty&) = delete;

private:
    ::_XDisplay* display_;
};

} // namespace xprobe

// A notification area as far as programs can see: the owner of the screen's system-tray
// selection, announced on the root window. Icons that dock are not shown.
class ttraystandin {
public:
    ttraystandin();
    ~ttraystandin();
    ttraystandin(const ttraystandin&) = delete;
    ttraystandin& operator=(const ttraystandin&) = delete;

private:
    struct _XDisplay* display_;
    unsigned long window_ = 0;
};
