#pragma once

#include <cstdint>
#include <string_view>

// What the engine shows while it works: the main window's gauge texts, gauge position and busy
// state. The main window implements it over its gauge; the default does nothing, for tools and
// tests that have no window.
class tenginestatus {
public:
    virtual ~tenginestatus() = default;

    // The centre text of the gauge and its colour (0x00BBGGRR).
    virtual void setcentertext(std::string_view /*text*/, std::int32_t /*color*/) {}
    // The text shown with the gauge's value ("Rebuilding GlobalFileList. / 50%.").
    virtual void setvaluetext(std::string_view /*text*/) {}
    virtual std::int32_t gaugemaximum() const { return 0; }
    virtual void setgaugemaximum(std::int32_t /*maximum*/) {}
    virtual std::int32_t gaugeposition() const { return 0; }
    virtual void setgaugeposition(std::int32_t /*position*/) {}
    virtual bool gaugevisible() const { return false; }
    virtual void setgaugevisible(bool /*visible*/) {}
    // Busy: hourglass cursor and the main window disabled (unless a dialog holds it).
    virtual void setbusy(bool /*busy*/) {}
    // Shows the changes now; the engine's long work pumps no messages.
    virtual void repaint() {}
};

inline constexpr std::int32_t colorred = 0x0000FF;
inline constexpr std::int32_t colornavy = 0x800000;
