#pragma once

class tbitmapex;

// A window that shows the desktop wallpaper through itself: it holds a capture of what the
// desktop paints behind it (the backdrop), window-sized, in window coordinates. The gauge panel
// takes its see-through background from its owner through this interface.
class tbackdropowner {
public:
    virtual ~tbackdropowner() = default;

    // The captured backdrop, or null while nothing has been captured.
    virtual const tbitmapex* backdrop() const = 0;
    // True while the window is being destroyed: its backdrop is no longer to be used.
    virtual bool destroying() const = 0;
};
