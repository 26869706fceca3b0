#pragma once

#include "common/bitmapex.h"
#include "common/profiler.h"
#include "engine/sdcthread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class tpicturedecoder;
class twallpaperprofiler;

// Turns one picture file into the bitmap shown on the desktop: decodes it, applies the picture's
// properties and effects in a fixed order, pads it to a grid of 128 pixels, and keeps it as the
// current bitmap while the one it replaces becomes the past bitmap. These two are what the viewer
// receives. It also writes the desktop placement values.
class twallpapercontroler {
public:
    // Loads the current bitmap from "profile/past.bmp" when that file holds a readable picture.
    explicit twallpapercontroler(tpicturedecoder& decoder);
    ~twallpapercontroler();
    twallpapercontroler(const twallpapercontroler&) = delete;
    twallpapercontroler& operator=(const twallpapercontroler&) = delete;

    // Applies the current file with the property fields as they are set. False for a missing
    // file (no events), an unsupported extension or a failed decode (current and past are then
    // unchanged). Errors inside the effects propagate after OnChanged.
    bool applywallpaper();

    // Shows a picture with its stored properties: remembers the previous pair, looks the path up
    // in the profiler, sets the fields from its record (tile forced on for paths with a "/tile/"
    // folder in any letter case) and applies it. On success the pending-changes counter goes
    // down and OnHandOff runs when it has reached 0.
    bool showfile(std::string_view path, std::string_view archive, twallpaperprofiler& profiler,
                  std::int32_t standarddesktopcolor);

    // Sets the desktop colour on the colour thread; idle() is false until it has finished.
    void executesdc(std::int32_t color) { sdc_.executesdc(color); }
    bool idle() const { return idle_; }

    // Events, each optional.
    std::function<void(twallpapercontroler&)> OnChanging;
    std::function<void(twallpapercontroler&)> OnEffecting;
    std::function<void(twallpapercontroler&)> OnSPIDriving;
    std::function<void(twallpapercontroler&)> OnChanged;
    // Hands current and past to the viewer (set by the main window).
    std::function<void(twallpapercontroler&)> OnHandOff;

    // The picture and its properties, set by the caller before applywallpaper().
    std::string currentfile;
    std::string currentarchive;
    std::int32_t tag = 0; // 1: a re-application from the property wizard
    bool tile = true;
    std::int32_t originx = 0;
    std::int32_t originy = 0;
    std::int32_t rotation = 0;
    std::int32_t zoom = 100;
    std::int32_t brightness = 100;
    bool negative = false;
    bool interlace = false;
    std::int32_t colorfilter = -1;
    std::int32_t blur = 0;
    std::int32_t rgbnoise = 0;
    bool monochrome = false;
    std::int32_t backgroundcolor = 0;

    // Settings.
    bool autocentering = true;
    bool forceautoadjust = false;
    bool virtualorigincontrol = true;

    // The screen the picture is fitted to; taken from the display when the controller is made.
    int screenwidth = 0;
    int screenheight = 0;

    // The previous pair, for "back to the previous wallpaper".
    std::string previousfile;
    std::string previousarchive;

    std::int32_t pendingchanges = 2;

    tbitmapex material; // the picture as decoded, before any effect
    tbitmapex current;
    tbitmapex past;

    // The fit percentage of a picture on the screen: min(screen / picture) per axis in single
    // precision, times 100, truncated; 100 when a picture dimension is 0.
    static std::int32_t fitpercentage(int picturewidth, int pictureheight, int screenwidth,
                                      int screenheight);

private:
    bool compose();

    tpicturedecoder& decoder_;
    tprofiler profile_;
    std::atomic<bool> idle_ = true;
    tsdcthread sdc_;
};
