#pragma once

#include <cstddef>
#include <vector>

struct _XDisplay;

namespace platform {

// One display mode of the screen's output: its size in pixels and its refresh rate in whole
// hertz (0 when the server does not know it, as with virtual servers).
struct tdisplaymode {
    int width = 0, height = 0, refresh = 0;
};

// The modes that the X server's RandR extension offers for the screen's output (the primary
// output, else the first one that drives a CRTC), at most `most` of them. Empty without X or
// RandR.
std::vector<tdisplaymode> displaymodes(std::size_t most = 256);

// Switches the screen's output to a mode of the given size and refresh rate (0: any rate) for
// as long as the instance lives; the destructor puts back the mode and screen size that were
// there before. Without such a mode, X or RandR nothing changes and switched() is false.
class tdisplaymodeswitch {
public:
    tdisplaymodeswitch(int width, int height, int refresh);
    ~tdisplaymodeswitch();
    tdisplaymodeswitch(const tdisplaymodeswitch&) = delete;
    tdisplaymodeswitch& operator=(const tdisplaymodeswitch&) = delete;

    bool switched() const { return display_ != nullptr; }
    // Puts the previous mode back now (once; the destructor then does nothing more), for a
    // program that is about to end without running destructors.
    void restore();
    // The mode switched to.
    const tdisplaymode& mode() const { return mode_; }

private:
    void setscreensize(_XDisplay* display, int width, int height) const;
    void putback();

    _XDisplay* display_ = nullptr;
    tdisplaymode mode_;
    bool resize_ = false;
    unsigned long crtc_ = 0, previousmode_ = 0;
    int previousx_ = 0, previousy_ = 0;
    unsigned short previousrotation_ = 1;
    std::vector<unsigned long> previousoutputs_;
    int previouswidth_ = 0, previousheight_ = 0, previousmmwidth_ = 0, previousmmheight_ = 0;
};

} // namespace platform
