#pragma once

#include "surface/surfacesender.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

class tbitmapex;

// The main program's link to the viewer "surface": starts it from the program's own folder,
// keeps its window handle, hands it the wallpaper pair and closes it at the end. A viewer that
// never publishes its handle within the bound, or that goes away later, leaves the program
// running on its own; each such event is written as a diagnostic line, once, and nothing is
// restarted behind the user's back.
class tviewerlink {
public:
    // Starts the viewer and waits for its handle (dispatching messages meanwhile). False when
    // there is no viewer, it could not start or it did not publish its handle in time.
    bool start(const std::filesystem::path& directory, std::chrono::milliseconds bound);

    std::int64_t handle() const { return handle_; }
    bool known() const { return handle_ != -1; }
    // Reads the viewer's published handle again (the viewer asks for the surface).
    void refresh();

    // Sends both bitmaps, slot 0 (current) then slot 1 (past). A viewer whose window is gone is
    // forgotten with a diagnostic line.
    void send(const tbitmapex& current, const tbitmapex& past);

    // Asks the viewer to close (it plays its closing effects first); nothing waits for it.
    void stop();

private:
    std::int64_t handle_ = -1;
    // Keeps the shared block between transfers, so a change does not pay for fresh pages.
    tsurfacesender sender_;
};
