#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Finds top-level X11 windows by class, process or title. Handles are X window identifiers;
// -1 means none. Without a display nothing is found.
//
// A window's class is either string of its WM_CLASS (instance or class name), its title is
// _NET_WM_NAME or else WM_NAME (up to 255 bytes), its process is _NET_WM_PID, it is visible
// when it is mapped and viewable and owned when it has WM_TRANSIENT_FOR. Under a window manager
// that puts frames around windows, the client window inside the frame is the one looked at.
// Windows are enumerated from the top of the stacking order down.
class twindowseeker {
public:
    // A window qualifies when both options are off; or when unowned only is on and it has no
    // owner; or when visible only is on and it is visible.
    bool visibleonly = true;
    bool unownedonly = true;
    // How long findwindowbytitle keeps looking.
    std::chrono::milliseconds titlewait{32000};

    std::int64_t findwindowbyprocess(std::int64_t process) const;
    // The class name compared exactly, case-sensitively.
    std::int64_t findwindowbyclass(std::string_view classname) const;
    // Mode 0: the title contains `text`; 1: its first `n` characters equal `text`; 2: its last
    // `n` characters do. Looks again and again until a window matches or titlewait has passed
    // since the call. Modes 3 and 4 match nothing but still wait; other modes, and mode 0 with
    // an empty text, answer -1 at once.
    std::int64_t findwindowbytitle(std::string_view text, int mode, int n) const;

    // The window's title (up to 255 bytes); empty when it has none or is gone.
    static std::string windowtitle(std::int64_t window);
    // Maps (shows) or unmaps (hides) a window.
    static bool showwindow(std::int64_t window, bool visible);
};

// The one seeker shared by the program.
twindowseeker& windowseeker();

} // namespace platform
