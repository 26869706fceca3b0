/*
 * Keeps the desktop colour as text in the registry and, when an X display can be opened, paints
 * the root window with it.
 */
#include "platform/desktopcolor.h"

#include "platform/registry.h"

#include <X11/Xlib.h>
#include <charconv>

namespace platform {

namespace {

constexpr std::string_view colorskey = "control panel\\colors";
constexpr std::string_view backgroundvalue = "Background";

void paintrootwindow(std::int32_t color) {
    Display* display = ::XOpenDisplay(nullptr);
    if (!display)
        return;
    const int screen = DefaultScreen(display);
    XColor shade{};
    // Each byte times 257 spans X's 16-bit range, 255 becoming 65535; red is the lowest byte.
    shade.red = static_cast<unsigned short>((color & 0xFF) * 257);
    shade.green = static_cast<unsigned short>(((color >> 8) & 0xFF) * 257);
    shade.blue = static_cast<unsigned short>(((color >> 16) & 0xFF) * 257);
    shade.flags = DoRed | DoGreen | DoBlue;
    // When the colormap cannot supply the colour, nothing is painted.
    if (::XAllocColor(display, DefaultColormap(display, screen), &shade)) {
        const Window root = RootWindow(display, screen);
        ::XSetWindowBackground(display, root, shade.pixel);
        ::XClearWindow(display, root);
        ::XSync(display, False);
    }
    ::XCloseDisplay(display);
}

} // namespace

std::string desktopcolortext(std::int32_t color) {
    // e.g. 0x808000 gives "0 128 128 ", red first, each part followed by a blank.
    return std::to_string(color & 0xFF) + ' ' + std::to_string((color >> 8) & 0xFF) + ' ' +
           std::to_string((color >> 16) & 0xFF) + ' ';
}

std::int32_t parsedesktopcolor(std::string_view text) {
    int parts[3];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int& part : parts) {
        while (p < end && *p == ' ')
            ++p;
        auto [next, error] = std::from_chars(p, end, part);
        // from_chars takes a minus sign, so "-1" parses and is then refused by the range check.
        if (error != std::errc() || part < 0 || part > 255)
            return -1;
        p = next;
    }
    while (p < end && *p == ' ')
        ++p;
    // Blanks may surround the parts, but anything else left over makes the text invalid; "255 0 0
    // " gives 0x0000FF.
    if (p != end)
        return -1;
    return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

std::int32_t desktopcolor() {
    auto text = tregistry().readstring(thive::currentuser, colorskey, backgroundvalue);
    std::int32_t color = text ? parsedesktopcolor(*text) : -1;
    return color < 0 ? standarddesktopcolor : color;
}

void setdesktopcolor(std::int32_t color) {
    // Masking keeps the value non-negative, so what is stored parses back.
    color &= 0xFFFFFF;
    tregistry().writestring(thive::currentuser, colorskey, backgroundvalue,
                            desktopcolortext(color));
    paintrootwindow(color);
}

} // namespace platform
