#pragma once

#include <cstdint>

class tprofiler;

// The viewer's persistent settings, with their compiled-in defaults.
struct tsurfacesettings {
    int fps = 30;
    int highspeedfps = 60;
    bool antialias = false;
    int backcolormethod = 0;
    bool greennoise = false;
    bool wiredtexture = false;
    bool ryviusmonitor = false;
    bool sakuraenabled = true;
    int sakuracount = 32;
    bool shading = false;
    bool shadowing = true;
    int reversemode = 0;
    int wallpaperrenderingmode = 2;
    int wallpaperfreerolldirection = 0;
    double xrollrate = 1.0;
    double yrollrate = 0.0;
    double zrollrate = 0.25;

    // Reads what the window reads at its creation ("fps" and "highspeedfps" are read when the
    // device is ready). Every run starts with reversemode 0, whatever is stored.
    void load(const tprofiler& profile);
    // "fps" (a stored 1, the paused rate, reads as 30) and "highspeedfps".
    void loadrates(const tprofiler& profile);
    // Writes every key, in the order the window writes them.
    void save(tprofiler& profile) const;
};

// The background colour method's three colours as 0xAARRGGBB.
struct tbackcolors {
    std::uint32_t background, shadow, faint;
};
// Method 0: black; 1: the desktop's colour (a 0x00BBGGRR value). Other methods: nothing.
bool backcolorsfor(int method, std::int32_t desktopcolor, tbackcolors& colors);
