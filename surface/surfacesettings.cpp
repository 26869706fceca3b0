/*
 * Moves the viewer's settings between a tprofiler and a tsurfacesettings, reading each key with
 * its compiled-in default, and turns the background colour method into three 0xAARRGGBB colours.
 * Reading is split in two, load and loadrates, so the frame rates can be read at a later point
 * than the rest. save writes every field back, including the reversemode that load resets.
 */
#include "surface/surfacesettings.h"

#include "common/profiler.h"

#include <algorithm>

void tsurfacesettings::load(const tprofiler& p) {
    antialias = p.readbool("antialias", false);
    backcolormethod = p.readinteger("backcolormethod", 0);
    greennoise = p.readbool("greennoise", false);
    wiredtexture = p.readbool("wiredtexture", false);
    ryviusmonitor = p.readbool("ryviusmonitor", false);
    sakuraenabled = p.readbool("sakuraenabled", true);
    // The petal table holds 64; a larger or negative count would run past it.
    sakuracount = std::clamp(p.readinteger("sakuracount", 32), 0, 64);
    shading = p.readbool("shading", false);
    shadowing = p.readbool("shadowing", true);
    reversemode = 0;
    wallpaperrenderingmode = p.readinteger("wallpaperrenderingmode", 2);
    wallpaperfreerolldirection = p.readinteger("wallpaperfreerolldirection", 0);
    xrollrate = p.readreal("xrollrate", 1.0);
    yrollrate = p.readreal("yrollrate", 0.0);
    zrollrate = p.readreal("zrollrate", 0.25);
}

void tsurfacesettings::loadrates(const tprofiler& p) {
    fps = p.readinteger("fps", 30);
    // Only an exact stored 1 is replaced; 0 or a negative rate passes through as read.
    if (fps == 1)
        fps = 30;
    highspeedfps = p.readinteger("highspeedfps", 60);
}

void tsurfacesettings::save(tprofiler& p) const {
    p.writebool("antialias", antialias);
    p.writeinteger("backcolormethod", backcolormethod);
    p.writebool("greennoise", greennoise);
    p.writebool("wiredtexture", wiredtexture);
    p.writebool("ryviusmonitor", ryviusmonitor);
    p.writebool("sakuraenabled", sakuraenabled);
    p.writeinteger("sakuracount", sakuracount);
    p.writebool("shading", shading);
    p.writebool("shadowing", shadowing);
    p.writeinteger("reversemode", reversemode);
    p.writeinteger("wallpaperfreerolldirection", wallpaperfreerolldirection);
    p.writeinteger("wallpaperrenderingmode", wallpaperrenderingmode);
    p.writereal("xrollrate", xrollrate);
    p.writereal("yrollrate", yrollrate);
    p.writereal("zrollrate", zrollrate);
    p.writeinteger("highspeedfps", highspeedfps);
    p.writeinteger("fps", fps);
}

// Method 1 reverses the byte order of the desktop colour: the 0x00BBGGRR value 0x00332211 gives
// rgb 0x112233, so background becomes 0xFF112233. The three colours share that rgb and differ only
// in alpha, and the faint alpha is 0x20 here against 0x0E for method 0. Any other method answers
// false and leaves colors untouched.
bool backcolorsfor(int method, std::int32_t desktopcolor, tbackcolors& colors) {
    if (method == 0) {
        colors = {0xFF000000u, 0x77000000u, 0x0E000000u};
        return true;
    }
    if (method == 1) {
        const auto c = static_cast<std::uint32_t>(desktopcolor);
        const std::uint32_t rgb = (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF);
        colors = {0xFF000000u | rgb, 0x77000000u | rgb, 0x20000000u | rgb};
        return true;
    }
    return false;
}
