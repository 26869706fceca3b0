#pragma once

#include <cstdint>
#include <string>
#include <xcb/xcb.h>

// A real X window for the seeker tests, with the properties a program's window carries.
class txwindow {
public:
    struct toptions {
        std::string instance = "panoreltest";
        std::string classname = "PanorelTest";
        std::string title;
        std::int64_t pid = -1;   // _NET_WM_PID, none when -1
        std::uint32_t owner = 0; // WM_TRANSIENT_FOR, none when 0
        bool mapped = true;
        bool legacytitle = false; // WM_NAME only, no _NET_WM_NAME
    };
    explicit txwindow(const toptions& options);
    txwindow(const txwindow&) = delete;
    txwindow& operator=(const txwindow&) = delete;
    ~txwindow();
    std::uint32_t id() const { return window_; }

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
};
