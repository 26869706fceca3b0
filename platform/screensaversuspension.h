#pragma once

struct _XDisplay;

namespace platform {

// Keeps the X screen saver from starting while an instance lives, through the MIT-SCREEN-SAVER
// extension's suspension. The suspension belongs to the instance's own X connection, so the
// server lifts it when that connection closes: a program that crashes never leaves the screen
// saver switched off. Without an X display or the extension it does nothing.
class tscreensaversuspension {
public:
    tscreensaversuspension();
    ~tscreensaversuspension();
    tscreensaversuspension(const tscreensaversuspension&) = delete;
    tscreensaversuspension& operator=(const tscreensaversuspension&) = delete;

    // Whether the suspension holds.
    bool active() const { return display_ != nullptr; }

private:
    _XDisplay* display_ = nullptr;
};

} // namespace platform
