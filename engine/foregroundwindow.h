#pragma once

#include <cstdint>

// The foreground window of the X session: the window manager's active window when it keeps
// one (_NET_ACTIVE_WINDOW), else the window that holds the keyboard focus. 0 when there is none
// or no display.
std::int64_t foregroundwindow();

// Gives the window the foreground back: raised and focused, through the window manager when it
// keeps an active window. A window that is gone or not shown is left alone.
void setforegroundwindow(std::int64_t window);
