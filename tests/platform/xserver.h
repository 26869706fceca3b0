#pragma once

#include <utility>

// What the tests set up in and read back from their private X server.

// Adds a 1024 × 768 mode at 60 Hz (65 MHz over 1344 × 806) to the screen's output while it
// lives, as a monitor that offers it would, and reads back what the server has set.
class txrandrmode {
public:
    txrandrmode();
    ~txrandrmode();
    txrandrmode(const txrandrmode&) = delete;
    txrandrmode& operator=(const txrandrmode&) = delete;

    // The size of the output's CRTC and of the screen, as the server has them now.
    std::pair<int, int> crtcsize() const;
    std::pair<int, int> screensize() const;

private:
    struct _XDisplay* display_;
    unsigned long output_ = 0, mode_ = 0;
    bool owned_ = false;
};

// Sets the X screen saver's timeout in seconds (0: never) and resets the idle time, so that
// without input the saver starts that long from now.
void setscreensavertimeout(int seconds);
// Whether the X screen saver runs now.
bool screensaveron();
