#pragma once

#include "platform/timerex.h"
#include "surface/framepacer.h"
#include "surface/pseudorandom.h"
#include "surface/surfacesettings.h"
#include "surface/surfaceslots.h"
#include "surface/vexeltypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TVexel;
class TVexelSurface;
class TVexelTexture;

// What the viewer shows: the wallpaper cut into 128 × 128 tiles on a 10 × 10-unit plane, turned
// in 3D, with trails, screen effects, petals, the break-shot change of wallpaper and the closing
// effects. Every frame and every animation runs on the shared timer thread; each effect has its
// own timer that only changes numbers the next frame reads. Calls from the window thread go
// through platform::runontimerthread.
class tsurfacerenderer {
public:
    static constexpr int maxcolumns = 10, maxrows = 8, tilesize = 128, maxpetals = 64;

    struct petal {
        int x = 0, y = 0, kind = 0, phase = 0;
        bool operator==(const petal&) const = default;
    };
    struct flight {
        float x = 0, y = 0, pitch = 0, yaw = 0, roll = 0;
    };
    struct band {
        double speed = 0, position = 0, height = 0;
    };

    tsurfacerenderer(TVexel& device, tsurfacesettings& settings, tsurfaceslots& slotbitmaps);
    ~tsurfacerenderer();

    // Hooks towards the window (called on the timer thread; the window carries them over).
    std::function<void()> onclosetimer;       // enable the window's close timer
    std::function<void(bool)> onautopopup;    // the context menu's automatic popup
    std::function<void(int&, int&)> oncursor; // the cursor in window coordinates
    std::function<void(std::span<const std::uint8_t>)> onplaysound;
    std::function<std::int32_t()> ondesktopcolor;

    // Window creation: colours, roll increments, petals and noise bands.
    void create(int width, int height);
    // Device ready: scene, textures and surfaces, then the timers.
    void setup();
    void start();
    // Frees every texture and surface (the device's OnDestroy).
    void release();
    // The close timer's end of the renderer: no more frames, every timer stopped.
    void finish();

    // Frame rate and pause. The user's rate; while effects run the frames come at their rate.
    void settarget(int target);
    int target() const { return target_; }
    // Triangle 0 or 1 of tile (column, row) in the break shot.
    const flight& triangle(int column, int row, int which) const {
        return flights_[(row * maxcolumns + column) * 2 + which];
    }
    void setrenderenabled(bool enabled);
    // The menu's "レンダリング(&E)": toggles rendering, then runs at 30 frames per second when
    // rendering and at 1 when paused, whatever the rate before the pause.
    void togglerender();
    bool renderenabled() const { return renderenabled_; }
    void setbackcolormethod(int method);
    void setantialias(bool on);
    void setrollrates();
    int highspeed() const { return settings_.highspeedfps; }

    // Menu commands and the effect chain.
    void updatetexture();
    void breakshot();
    void stopbreakshot();
    void startchange(); // the texture-change delay has passed
    void fadeout();
    void fadein();
    void lightwave();
    void flash();
    void blackout();
    void varir(std::int64_t rgb = -1); // -1: one of five colours at random
    void varirshrink();
    void colorout();
    void charblackout();
    void resetangles() { pitch_ = yaw_ = roll_ = 0; }
    bool wireframe() const;
    void setwireframe(bool on) { wireframe_ = on; }
    void closetimerfired(bool closing); // the window's close timer, on the timer thread
    bool varirchain() const { return varirchain_; }

    // Applet pictures (0x06AB): a Varir picture of w × h with key 0, the sound, the petals.
    bool setvarirpicture(std::span<const std::uint8_t> bmp, int width, int height);
    void setvarirsound(std::vector<std::uint8_t> wav) { varirsound_ = std::move(wav); }
    bool setsakurapicture(std::span<const std::uint8_t> bmp, int width, int height);
    bool sakurapresent() const { return sakurapresent_; }

    // One tick of the render timer, and one frame.
    void tick();
    void renderframe();

    // Timer steps (public so that tests can drive them tick by tick).
    void executestep();
    void movestep();
    void fadeoutstep();
    void fadeinstep();
    void sakurastep();
    void greennoisestep();
    void lightwavestep();
    void flashstep();
    void blackoutstep();
    void kuugastep();
    void coloroutstep();
    void charblackoutstep();
    void fpsstep();

    // State read by tests and by the window.
    float pitch() const { return pitch_; }
    float yaw() const { return yaw_; }
    float roll() const { return roll_; }
    std::uint32_t overlaycolor() const { return overlaycolor_; }
    bool overlay() const { return overlay_; }
    int closingmode() const { return closingmode_; }
    bool moving() const { return moving_; }
    bool fading() const { return fading_; }
    float surfacealpha() const { return alpha_; }
    int framesdrawn() const { return framesdrawn_; }
    // Paused frames that showed what the frame before had shown and were not drawn again.
    int stillframes() const { return stillframes_; }
    // The next frame is drawn even when nothing in it changed (the window was uncovered).
    void redraw() { redraw_ = true; }
    int lastsecondframes() const { return lastsecond_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    float offsetx() const { return offsetx_; }
    float offsety() const { return offsety_; }
    const tframepacer& pacer() const { return pacer_; }
    std::array<petal, maxpetals>& petals() { return petals_; }
    platform::ttimerex& timer(const char* name);
    tbackcolors colors() const { return colors_; }
    int texturebuilds() const { return texturebuilds_; }

private:
    // What a paused frame with nothing moving in it shows. Two such frames with the same
    // contents look the same, so the second is not drawn: a paused viewer then costs almost
    // nothing. Anything that animates (effects, trails, the glow of antialias) gives none.
    struct stillframe {
        std::uint32_t background = 0;
        bool shading = false, wired = false, ryvius = false, wireframe = false, linear = false,
             haveprevious = false;
        float pitch = 0, yaw = 0, roll = 0;
        std::array<float, 4> rect{};
        int fps = 0, sakura = 0; // the panel's count; petals shown (-1 without a sheet)
        std::array<petal, maxpetals> petals{};
        bool operator==(const stillframe&) const = default;
    };
    std::optional<stillframe> stillnow() const;

    void draw2d(float x0, float y0, float x1, float y1, float z, std::uint32_t argb,
                TVexelTexture* texture);
    void drawplane(float x0, float y0, float x1, float y1, TVexelTexture* texture);
    void glowpass(float alpha);
    void tilepass();
    void breakshotpass();
    // (Re)starts the render timer; its first tick is due one period later.
    void starttimer();
    // The effects that raise the frame rate while they run, one bit each. The rate goes back to
    // the user's once the last of them has ended, however they overlap.
    enum boost : unsigned {
        fadeoutboost = 1u << 0,
        fadeinboost = 1u << 1,
        lightwaveboost = 1u << 2,
        blackoutboost = 1u << 3,
        shrinkboost = 1u << 4,
        coloroutboost = 1u << 5,
        charblackoutboost = 1u << 6,
    };
    void highspeedon(boost effect);
    void highspeedoff(boost effect);
    // Sets the render timer to the user's rate, or to the running effects' rate.
    void applytarget();
    void drawfpspanel();
    static std::uint32_t rampalpha(std::uint32_t color, int step);

    TVexel& device_;
    tsurfacesettings& settings_;
    tsurfaceslots& slots_;
    tpseudorandom random_;
    tframepacer pacer_;

    int width_ = 0, height_ = 0;
    int target_ = 0, usertarget_ = 0, resumetarget_ = 30;
    unsigned boosts_ = 0;
    bool renderenabled_ = true;
    bool wireframe_ = false;
    std::atomic<bool> finished_ = false;
    tbackcolors colors_{0xFF000000u, 0x77000000u, 0x0E000000u};
    double xstep_ = 0, ystep_ = 0, zstep_ = 0;

    // Scene resources.
    std::vector<std::unique_ptr<TVexelTexture>> tiles_;
    std::unique_ptr<TVexelTexture> upperglow_, lowerglow_, ring_, vignette_;
    std::unique_ptr<TVexelSurface> fpssurface_, capture_, varirsurface_, sakurasurface_;
    int picturewidth_ = 0, pictureheight_ = 0, secondwidth_ = 0, secondheight_ = 0;
    int columns_ = 0, rows_ = 0;
    float offsetx_ = 0, offsety_ = 0;
    int texturebuilds_ = 0;

    // Effect state.
    float pitch_ = 0, yaw_ = 0, roll_ = 0;
    float alpha_ = 1;
    bool fading_ = false, moving_ = false, pending_ = false, savedshadowing_ = true;
    std::array<flight, maxcolumns * maxrows * 2> flights_{};
    bool overlay_ = false;
    std::uint32_t overlaycolor_ = 0;
    bool flashing_ = false;
    int flashticks_ = 0;
    int closingmode_ = 0;
    std::uint32_t varircolor_ = 0;
    bool varirchain_ = false;
    double varirzoom_ = 5.0;
    std::vector<std::uint8_t> varirsound_;
    bool sakurapresent_ = false;
    bool lightwave_ = false;
    float wavedepth_ = 0, wavealpha_ = 0;
    std::array<band, 4> bands_{};
    std::array<petal, maxpetals> petals_{};
    std::uint8_t framecounter_ = 0;
    int framesdrawn_ = 0, thissecond_ = 0, lastsecond_ = 0;
    std::optional<stillframe> laststill_;
    int stillframes_ = 0;
    std::atomic<bool> redraw_ = false;
    bool haveprevious_ = false;
    TVexelMatrix previousworld_{};
    float previousrect_[4]{};

    platform::ttimerex timer_, fpstimer_, executetimer_, movetimer_, movefadeouttimer_,
        movefadeintimer_, kuugatimer_, blackouttimer_, kuugacolorouttimer_, charblackouttimer_,
        flashtimer_, sakuratimer_, lightwavetimer_, greennoisetimer_;
};
