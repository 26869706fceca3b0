/*
 * Animates the wallpaper as a textured plane seen through a fixed camera, and layers trails, glow,
 * vignette, scan effects, a light-wave ring, petals, an fps panel and the closing effects over it.
 * The frame timer asks the pacer whether a frame is due, and renderframe reads the shared state.
 * Each effect has its own timer whose step method only changes numbers, such as angles, alpha,
 * overlay colour, petals or bands. While an effect runs it sets a boost bit, and applytarget turns
 * the bits into a frame rate. The expected order is create, setup, start, then updatetexture after
 * each transfer, finish when closing, and release to free the device objects.
 */
#include "surface/surfacerenderer.h"

#include "surface/vexel.h"
#include "surface/vexelcanvas.h"
#include "surface/vexelsurface.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Monotonic milliseconds for the pacer only: the steady clock never jumps back, so period
// arithmetic stays valid across wall-clock changes.
std::int64_t nowms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The world matrix from the angles, in yaw-pitch-roll order.
TVexelMatrix rotation(float pitch, float yaw, float roll) {
    // transform below multiplies a row vector by this matrix, so m[0..2] and m[4..6] are the
    // rotated x and y axes. With all three angles zero every sine is 0 and every cosine 1, and the
    // result is the identity.
    const float sx = std::sin(pitch), cx = std::cos(pitch), sy = std::sin(yaw), cy = std::cos(yaw),
                sz = std::sin(roll), cz = std::cos(roll);
    return {cz * cy + sz * sx * sy,
            sz * cx,
            -cz * sy + sz * sx * cy,
            0,
            -sz * cy + cz * sx * sy,
            cz * cx,
            sz * sy + cz * sx * cy,
            0,
            cx * sy,
            -sx,
            cx * cy,
            0,
            0,
            0,
            0,
            1};
}

// Rotates a point of the plane z = 0: the input z term and the translation row are dropped because
// both are zero for the tile corners.
void transform(const TVexelMatrix& m, float x, float y, float& ox, float& oy, float& oz) {
    ox = x * m[0] + y * m[4];
    oy = x * m[1] + y * m[5];
    oz = x * m[2] + y * m[6];
}

// Ambient follows the diffuse colour and the specular is white with power 128, a tight highlight.
// The emissive grey lets the plane show even where the red point light does not reach.
TVexelMaterial materialof(TVexelColor diffuse, float emissive) {
    TVexelMaterial m;
    m.diffuse = diffuse;
    m.ambient = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    m.specular = {1, 1, 1, 1};
    m.emissive = {emissive, emissive, emissive, 1};
    m.power = 128;
    return m;
}

// Works out to 640 / 30000 ≈ 0.0213, so a random factor of 1.0 turns the break-shot triangles by
// about 0.021 rad per 10 ms tick.
constexpr float stepscale = 64.0f * 10 / 30000; // 64 × movetimer delay / 30000

} // namespace

// Binds each timer to its delay in milliseconds and its step method. None starts here. The 1000 ms
// of the frame timer is replaced by applytarget once a rate is set.
tsurfacerenderer::tsurfacerenderer(TVexel& device, tsurfacesettings& settings,
                                   tsurfaceslots& slotbitmaps)
    : device_(device), settings_(settings), slots_(slotbitmaps) {
    struct design {
        platform::ttimerex* timer;
        int delay;
        void (tsurfacerenderer::*step)();
    };
    for (design d : {design{&timer_, 1000, &tsurfacerenderer::tick},
                     design{&fpstimer_, 1000, &tsurfacerenderer::fpsstep},
                     design{&executetimer_, 10, &tsurfacerenderer::executestep},
                     design{&movetimer_, 10, &tsurfacerenderer::movestep},
                     design{&movefadeouttimer_, 10, &tsurfacerenderer::fadeoutstep},
                     design{&movefadeintimer_, 10, &tsurfacerenderer::fadeinstep},
                     design{&kuugatimer_, 10, &tsurfacerenderer::kuugastep},
                     design{&blackouttimer_, 10, &tsurfacerenderer::blackoutstep},
                     design{&kuugacolorouttimer_, 16, &tsurfacerenderer::coloroutstep},
                     design{&charblackouttimer_, 16, &tsurfacerenderer::charblackoutstep},
                     design{&flashtimer_, 16, &tsurfacerenderer::flashstep},
                     design{&sakuratimer_, 33, &tsurfacerenderer::sakurastep},
                     design{&lightwavetimer_, 2, &tsurfacerenderer::lightwavestep},
                     design{&greennoisetimer_, 50, &tsurfacerenderer::greennoisestep}}) {
        d.timer->setDelay(d.delay);
        d.timer->setResolution(1);
        // The handler captures this, so every timer must be stopped before the renderer goes; the
        // destructor does that first.
        d.timer->OnTimer = [this, step = d.step](platform::ttimerex&) { (this->*step)(); };
    }
}

// finished_ is set before the timers stop so that a tick already running cannot restart the frame
// timer through starttimer or tick. The device objects are freed last.
tsurfacerenderer::~tsurfacerenderer() {
    finished_ = true;
    for (platform::ttimerex* t :
         {&timer_, &fpstimer_, &executetimer_, &movetimer_, &movefadeouttimer_, &movefadeintimer_,
          &kuugatimer_, &blackouttimer_, &kuugacolorouttimer_, &charblackouttimer_, &flashtimer_,
          &sakuratimer_, &lightwavetimer_, &greennoisetimer_})
        t->stop();
    release();
}

// Looks a timer up by the name used elsewhere in the program; any name not listed returns the
// frame timer.
platform::ttimerex& tsurfacerenderer::timer(const char* name) {
    const std::string n(name);
    if (n == "fpstimer")
        return fpstimer_;
    if (n == "executetimer")
        return executetimer_;
    if (n == "movetimer")
        return movetimer_;
    if (n == "movefadeouttimer")
        return movefadeouttimer_;
    if (n == "movefadeintimer")
        return movefadeintimer_;
    if (n == "kuugatimer")
        return kuugatimer_;
    if (n == "kuugacolorouttimer")
        return kuugacolorouttimer_;
    if (n == "charblackouttimer")
        return charblackouttimer_;
    if (n == "blackouttimer")
        return blackouttimer_;
    if (n == "sakuratimer")
        return sakuratimer_;
    return timer_;
}

// width_ and height_ recorded here are overwritten by setup from the device. The bands start with
// zero position and height and a speed of (nextreal + 0.1) × 4. Roll rates depend on
// executetimer's delay, so they are recomputed here.
void tsurfacerenderer::create(int width, int height) {
    width_ = width;
    height_ = height;
    setbackcolormethod(settings_.backcolormethod);
    setantialias(settings_.antialias);
    setrollrates();
    for (petal& p : petals_)
        p = {};
    random_.randomize();
    for (band& b : bands_)
        b = {(random_.nextreal() + 0.1) * 4, 0, 0};
}

// Everything inside runs through device_.run, which is also how every later texture and surface is
// touched.
void tsurfacerenderer::setup() {
    device_.run([this] {
        width_ = device_.width();
        height_ = device_.height();
        // The fixed scene: the plane 5 units away, a 90° projection from 1 to 5000.
        device_.setviewport(0, 0, width_, height_);
        device_.setworld(vexelidentity());
        TVexelMatrix view = vexelidentity();
        // The view moves the world 5 units along +z, so the plane at world z = 0 sits at distance
        // 5.
        view[14] = 5;
        device_.setview(view);
        // With projection[11] = 1 the w value equals z, so depth = q·(1 − 1/z): z = 1 gives 0 and
        // z = 5000 gives q × 4999/5000 = 1. The unit x and y scales give a 90° view, so x from −5
        // to 5 at distance 5 fills the viewport exactly.
        const float q = 5000.0f / 4999.0f;
        TVexelMatrix projection{};
        projection[0] = projection[5] = 1;
        projection[10] = q;
        projection[11] = 1;
        projection[14] = -q;
        device_.setprojection(projection);
        device_.setmaterial(materialof({1, 1, 1, 1}, 0.3f));
        TVexelLight light;
        light.diffuse = {1, 0, 0, 1};
        light.specular = light.ambient = {1, 1, 1, 1};
        light.position = {0, 0, -5};
        light.direction = {0, 0, 5};
        light.range = 2;
        light.enabled = true;
        device_.setlight(light);
        device_.setwireframe(false);

        // One texture per possible tile, built once at the maximum grid; tile (r, c) is always
        // index r × maxcolumns + c, whatever the picture's size.
        tiles_.clear();
        for (int i = 0; i < maxcolumns * maxrows; ++i)
            tiles_.push_back(std::make_unique<TVexelTexture>(device_, tilesize, tilesize, 0));
        upperglow_ = std::make_unique<TVexelTexture>(device_, 32, 256, 0xFF000000);
        lowerglow_ = std::make_unique<TVexelTexture>(device_, 32, 256, 0xFF000000);
        // Each of the 256 rows gets shade = round(i / 255 × 96) subtracted: row 0 gives 192 and 96
        // in the third component, row 128 gives 144 and 48, row 255 gives 96 and 0.
        for (int i = 0; i < 256; ++i) {
            const auto shade = static_cast<int>(std::lround(i / 255.0 * 96));
            upperglow_->pixels().fill(
                0, i, 32, i + 1,
                upperglow_->pack(255, 0, static_cast<std::uint8_t>(192 - shade), 0));
            lowerglow_->pixels().fill(
                0, i, 32, i + 1,
                lowerglow_->pack(255, 0, static_cast<std::uint8_t>(96 - shade), 0));
        }
        // The fills went into the pixel buffers, so both textures are marked changed before use.
        upperglow_->changed();
        lowerglow_->changed();
        // Filled discs are drawn from the largest radius down, and each overwrites the middle of
        // the one before. Radius 128 is grey 32, rising to 255 by 121; from 120 the grey falls by
        // 32 a step to 0 at 112, leaving a soft bright ring around a black centre.
        ring_ = std::make_unique<TVexelTexture>(device_, 256, 256, 0xFF000000);
        {
            TVexelCanvas canvas(*ring_);
            QPainter& p = canvas.painter();
            p.fillRect(0, 0, 256, 256, Qt::black);
            auto circle = [&](int s, int grey) {
                const QColor c(grey, grey, grey);
                p.setPen(c);
                p.setBrush(c);
                p.drawEllipse(QRect(128 - s, 128 - s, 2 * s, 2 * s));
            };
            for (int s = 128; s >= 121; --s)
                circle(s, std::min(255, 4128 - 32 * s));
            for (int s = 120; s >= 112; --s)
                circle(s, std::clamp(32 * s - 3585, 0, 255));
        }
        // Disc m gets grey m − 1, so a pixel at distance d from the centre ends up near grey d.
        // The centre is near black and the corners, about 181 away, near 180.
        vignette_ = std::make_unique<TVexelTexture>(device_, 256, 256, 0xFF000000);
        {
            TVexelCanvas canvas(*vignette_);
            QPainter& p = canvas.painter();
            p.fillRect(0, 0, 256, 256, Qt::white);
            for (int m = 256; m >= 0; --m) {
                const int grey = std::max(m - 1, 0);
                const QColor c(grey, grey, grey);
                p.setPen(c);
                p.setBrush(c);
                p.drawEllipse(QRect(128 - m, 128 - m, 2 * m, 2 * m));
            }
        }
        // The fps panel is 64 × 32 and the capture matches the screen; both are off-screen
        // surfaces blitted onto the back buffer, not textures.
        fpssurface_ = std::make_unique<TVexelSurface>(device_, 64, 32, 0xFF000000);
        capture_ = std::make_unique<TVexelSurface>(device_, width_, height_, 0xFFFFFF);
        drawfpspanel();
    });
}

// The animation timers start with the frame timer; the other effect timers start only when their
// effect is triggered.
void tsurfacerenderer::start() {
    settarget(settings_.fps);
    starttimer(); // when the rate was already set, settarget did not start it
    fpstimer_.start();
    executetimer_.start();
    sakuratimer_.start();
    greennoisetimer_.start();
    varirzoom_ = 5.0;
}

// The device objects are freed inside device_.run, where they were created. setup must run again
// before the next frame can use them.
void tsurfacerenderer::release() {
    device_.run([this] {
        tiles_.clear();
        upperglow_.reset();
        lowerglow_.reset();
        ring_.reset();
        vignette_.reset();
        fpssurface_.reset();
        capture_.reset();
        varirsurface_.reset();
        sakurasurface_.reset();
    });
}

// Stops only the frame timer and the free-running animations; effect timers still running stop
// themselves. finished_ makes renderframe return early and keeps the frame timer from restarting.
void tsurfacerenderer::finish() {
    finished_ = true;
    for (platform::ttimerex* t :
         {&greennoisetimer_, &sakuratimer_, &executetimer_, &fpstimer_, &timer_})
        t->stop();
}

// A target of 0 stands for the default of 30 frames a second.
void tsurfacerenderer::settarget(int target) {
    usertarget_ = target == 0 ? 30 : target;
    applytarget();
}

// Any boost other than the light wave forces highspeedfps. The light wave alone gives max(0, user,
// 60). User 30 with only the light wave gives 60, user 120 gives 120. A blackout plus the wave
// with highspeedfps 100 gives max(100, 30, 60) = 100.
void tsurfacerenderer::applytarget() {
    int rate = usertarget_;
    if (boosts_ != 0) {
        rate = (boosts_ & ~lightwaveboost) != 0 ? settings_.highspeedfps : 0;
        // The light wave only raises a rate below 60.
        if ((boosts_ & lightwaveboost) != 0)
            rate = std::max({rate, usertarget_, 60});
    }
    // An unchanged rate returns before the timer is stopped, so a running frame period is not cut
    // short.
    if (rate == target_)
        return;
    target_ = rate;
    timer_.stop();
    timer_.setDelay(tframepacer::delayfor(target_));
    // The pacer gets the delay the timer actually holds, which may differ from the one asked for.
    pacer_.setrate(target_, timer_.Delay());
    // The animations only change numbers that the next frame reads. At a low rate their ticks
    // may wait for the frame's own wake-up: they are still all delivered, in order, before the
    // frame, so the picture is the same while the thread wakes a few times a second instead of
    // nearly two hundred.
    const int resolution = target_ < 10 ? timer_.Delay() : 1;
    for (platform::ttimerex* t : {&executetimer_, &sakuratimer_, &greennoisetimer_})
        t->setResolution(resolution);
    starttimer();
}

// The pacer's clock starts only when start reports that the timer was started.
void tsurfacerenderer::starttimer() {
    if (!finished_ && timer_.start())
        pacer_.started(nowms());
}

// Only the first disable records the user's rate. A second disable while off keeps the stored 30
// instead of overwriting it with the 1 already in force.
void tsurfacerenderer::setrenderenabled(bool enabled) {
    if (!enabled) {
        if (renderenabled_)
            resumetarget_ = usertarget_;
        renderenabled_ = false;
        settarget(1);
    } else {
        renderenabled_ = true;
        settarget(resumetarget_);
    }
}

// setrenderenabled restores the remembered rate, but the settarget after it overrides that: the
// net result is always 30 when turning on and 1 when turning off.
void tsurfacerenderer::togglerender() {
    setrenderenabled(!renderenabled_);
    settarget(renderenabled_ ? 30 : 1);
}

// Without a desktop-colour callback the colours derive from 0x808000. The method is written back
// to the settings so that SaveSettings keeps it.
void tsurfacerenderer::setbackcolormethod(int method) {
    settings_.backcolormethod = method;
    backcolorsfor(method, ondesktopcolor ? ondesktopcolor() : 0x808000, colors_);
}

// Antialiasing draws the plane at half opacity over the shadow quad. During a fade alpha_ is left
// alone, and fadeinstep picks its goal from this setting.
void tsurfacerenderer::setantialias(bool on) {
    settings_.antialias = on;
    if (!fading_)
        alpha_ = on ? 0.5f : 1.0f;
}

// The rates are given per 30000 ms of tick time: a rate of 30 with the 10 ms execute delay gives
// 0.01 rad per tick, about 1 rad a second.
void tsurfacerenderer::setrollrates() {
    const double delay = executetimer_.Delay();
    xstep_ = settings_.xrollrate * delay / 30000;
    ystep_ = settings_.yrollrate * delay / 30000;
    zstep_ = settings_.zrollrate * delay / 30000;
}

// ---- frames ---------------------------------------------------------------------------------

void tsurfacerenderer::tick() {
    // Stopped first so it cannot fire again while a slow frame is being drawn.
    timer_.stop();
    if (pacer_.tick(nowms()))
        renderframe();
    // The next tick comes one period after this one was due, not one period after the frame:
    // on a software rasteriser a frame takes a good part of the period.
    if (!finished_)
        timer_.startafter(pacer_.restartdelay(nowms()));
}

// Draws a pre-transformed screen-space rectangle as two triangles with texture coordinates 0..1. A
// null texture gives a plain quad in the vertex colour argb, and z matters only when depth testing
// is on.
void tsurfacerenderer::draw2d(float x0, float y0, float x1, float y1, float z, std::uint32_t argb,
                              TVexelTexture* texture) {
    const TVexelTLVertex quad[6] = {{x0, y0, z, 0.2f, argb, 0, 0}, {x1, y0, z, 0.2f, argb, 1, 0},
                                    {x0, y1, z, 0.2f, argb, 0, 1}, {x1, y0, z, 0.2f, argb, 1, 0},
                                    {x1, y1, z, 0.2f, argb, 1, 1}, {x0, y1, z, 0.2f, argb, 0, 1}};
    device_.settexture(texture);
    device_.drawtltriangles(quad);
}

// A world-space rectangle on z = 0 whose normal −z faces the camera, so the light and the material
// shade it.
void tsurfacerenderer::drawplane(float x0, float y0, float x1, float y1, TVexelTexture* texture) {
    const TVexelVertex quad[6] = {{x0, y0, 0, 0, 0, -1, 0, 0}, {x1, y0, 0, 0, 0, -1, 1, 0},
                                  {x0, y1, 0, 0, 0, -1, 0, 1}, {x1, y0, 0, 0, 0, -1, 1, 0},
                                  {x1, y1, 0, 0, 0, -1, 1, 1}, {x0, y1, 0, 0, 0, -1, 0, 1}};
    device_.settexture(texture);
    device_.drawtriangles(quad);
}

// Redraws the plane's last recorded rectangle with the world matrix it had then. The DestColor /
// SrcAlpha blend scales the colours already on screen, and the default blend is restored
// afterwards. It does nothing until a tilepass has recorded a rectangle.
void tsurfacerenderer::glowpass(float alpha) {
    if (!haveprevious_)
        return;
    device_.setblend(TVexelBlend::DestColor, TVexelBlend::SrcAlpha);
    device_.setmaterial(materialof({1, 1, 1, alpha}, 0.3f));
    const TVexelMatrix keep = device_.world();
    device_.setworld(previousworld_);
    drawplane(previousrect_[0], previousrect_[1], previousrect_[2], previousrect_[3], nullptr);
    device_.setworld(keep);
    device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
}

// 1280 / width is 128 screen pixels in plane units, since 10 units span the screen: at width 1280
// a tile is 1 unit. During the break shot, or with no whole tile, the previous rectangle is left
// as it was.
void tsurfacerenderer::tilepass() {
    const float tw = 1280.0f / width_, th = 1280.0f / height_;
    if (moving_ || columns_ == 0)
        return;
    // In wireframe the tiles show as their untextured edges; the fill mode goes back to solid
    // afterwards so that the quads drawn after the tiles stay filled.
    const bool wired = wireframe();
    device_.setwireframe(wired);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            const float x0 = c * tw - 5 + offsetx_, x1 = (c + 1) * tw - 5 + offsetx_;
            const float y0 = 5 - r * th - offsety_, y1 = 5 - (r + 1) * th - offsety_;
            drawplane(x0, y0, x1, y1, wired ? nullptr : tiles_[r * maxcolumns + c].get());
        }
    device_.setwireframe(false);
    // The world matrix and outer rectangle are kept for the glow and vignette passes, which may
    // come in a later frame.
    haveprevious_ = true;
    previousworld_ = device_.world();
    previousrect_[0] = -5 + offsetx_;
    previousrect_[1] = 5 - offsety_;
    previousrect_[2] = columns_ * tw - 5 + offsetx_;
    previousrect_[3] = 5 - rows_ * th - offsety_;
}

// Each tile becomes two triangles, each with its own flight at index tile × 2 + t. Corners are
// rotated about the tile's centre, then moved by the flight's offset and the picture's centring
// offset.
void tsurfacerenderer::breakshotpass() {
    const float tw = 1280.0f / width_, th = 1280.0f / height_;
    const float hw = tw / 2, hh = th / 2;
    // Corners of the two triangles relative to the tile's centre, with their texture
    // coordinates.
    const float corners[2][3][4] = {{{-hw, hh, 0, 0}, {hw, hh, 1, 0}, {-hw, -hh, 0, 1}},
                                    {{hw, hh, 1, 0}, {hw, -hh, 1, 1}, {-hw, -hh, 0, 1}}};
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            const float cx = (c + 0.5f) * tw - 5, cy = 5 - (r + 0.5f) * th;
            for (int t = 0; t < 2; ++t) {
                const flight& f = flights_[(r * maxcolumns + c) * 2 + t];
                const TVexelMatrix m = rotation(f.pitch, f.yaw, f.roll);
                TVexelVertex v[3];
                for (int k = 0; k < 3; ++k) {
                    float x, y, z;
                    transform(m, corners[t][k][0], corners[t][k][1], x, y, z);
                    v[k] = {x + cx + f.x + offsetx_, y + cy + f.y - offsety_, z, 0, 0, -1,
                            corners[t][k][2],        corners[t][k][3]};
                }
                device_.settexture(tiles_[r * maxcolumns + c].get());
                device_.drawtriangles(v);
            }
        }
}

// A snapshot of everything that shapes the picture, taken only when nothing moves: with rendering
// on, the plane's angles change each tick, so any animation or antialias yields nullopt and the
// frame is drawn.
std::optional<tsurfacerenderer::stillframe> tsurfacerenderer::stillnow() const {
    if (renderenabled_ || moving_ || fading_ || closingmode_ != 0 || overlay_ || lightwave_ ||
        settings_.antialias || (fpssurface_ && fpssurface_->suppressed))
        return std::nullopt;
    stillframe f;
    f.background = colors_.background;
    f.shading = settings_.shading;
    f.wired = settings_.wiredtexture;
    f.ryvius = settings_.ryviusmonitor;
    f.wireframe = wireframe_;
    f.linear = device_.linearfilter();
    // Without shading the angles and rectangle do not show, so they stay default and cannot make
    // two equal frames compare unequal.
    if (settings_.shading) { // the vignette follows the plane's angles and the picture's place
        f.haveprevious = haveprevious_;
        f.pitch = pitch_;
        f.yaw = yaw_;
        f.roll = roll_;
        std::copy(std::begin(previousrect_), std::end(previousrect_), f.rect.begin());
    }
    f.fps = lastsecond_;
    f.sakura =
        settings_.sakuraenabled && sakurasurface_ ? std::min(settings_.sakuracount, maxpetals) : -1;
    if (f.sakura > 0)
        std::copy_n(petals_.begin(), f.sakura, f.petals.begin());
    return f;
}

// The counters grow even for skipped frames, so the fps panel and the shadow cadence count frames
// that were asked for.
void tsurfacerenderer::renderframe() {
    if (finished_)
        return;
    device_.run([this] {
        ++framecounter_;
        ++thissecond_;
        ++framesdrawn_;
        const bool redraw = redraw_.exchange(false);
        auto still = stillnow();
        // An unchanged still frame skips drawing and presenting; redraw_ is consumed here either
        // way, so a single request forces exactly one frame.
        if (still && laststill_ && *still == *laststill_ && !redraw) {
            ++stillframes_;
            return;
        }
        laststill_ = std::move(still);
        const bool geometry = closingmode_ != 0 || moving_;
        const bool screeneffect = fading_ || settings_.ryviusmonitor || settings_.greennoise;
        const auto W = static_cast<float>(width_), H = static_cast<float>(height_);
        // Only depth is cleared here; the colour clear waits for the branch below, because the
        // trail and antialias modes keep the previous picture.
        device_.clear(false, true, 0, 1);
        device_.setalphablend(true);
        device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        device_.setdepthtest(false);
        const bool glowok = settings_.antialias && !geometry && !wireframe();
        if (renderenabled_ && settings_.shadowing && !screeneffect) {
            // The faint trail quad goes down about ten times a second whatever the rate: at a
            // target of 60 it is every 6th frame, at 5 every frame.
            const int every = std::max(target_ / 10, 1);
            if (framecounter_ % every == 0) {
                draw2d(0, 0, W, H, 0, colors_.faint, nullptr);
                if (glowok)
                    glowpass(0.05f);
            }
        } else if (settings_.antialias) {
            draw2d(0, 0, W, H, 0, colors_.shadow, nullptr);
            if (glowok)
                glowpass(0.5f);
        } else {
            device_.clear(true, true, colors_.background, 1);
        }
        device_.setworld(rotation(pitch_, yaw_, roll_));
        const TVexelMaterial surface = materialof({0, 1, 0, alpha_}, 0.3f);
        if (renderenabled_ && !geometry) {
            device_.setdepthtest(true);
            device_.setmaterial(surface);
            tilepass();
        }
        if (moving_) {
            device_.setdepthtest(true);
            device_.setwireframe(wireframe());
            device_.setmaterial(surface);
            breakshotpass();
            device_.setwireframe(false);
        }
        // Zero / InvSrcColor multiplies the screen by 1 − vignette, so the dark centre keeps the
        // picture and the bright rim darkens it.
        if (!geometry && settings_.shading && haveprevious_) {
            device_.setdepthtest(false);
            device_.setblend(TVexelBlend::Zero, TVexelBlend::InvSrcColor);
            drawplane(previousrect_[0], previousrect_[1], previousrect_[2], previousrect_[3],
                      vignette_.get());
            device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        }
        device_.setdepthtest(false);
        if (settings_.wiredtexture && closingmode_ == 0) {
            if (wireframe()) {
                device_.setdepthtest(true);
                draw2d(0, 0, W, H, 0.9f, 0x77000000, nullptr);
                device_.setdepthtest(false);
            }
            // InvDestColor / Zero writes src × (1 − dst), so the green quad brightens dark pixels
            // and fades bright ones.
            device_.setblend(TVexelBlend::InvDestColor, TVexelBlend::Zero);
            draw2d(0, 0, W, H, 0, 0x7700FF00, nullptr);
            device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        }
        if (settings_.ryviusmonitor && closingmode_ == 0) {
            // InvDestColor / One adds src × (1 − dst) to the screen, lifting it towards green
            // without passing full brightness.
            device_.setblend(TVexelBlend::InvDestColor, TVexelBlend::One);
            const float half = static_cast<float>(height_ / 2);
            draw2d(0, 0, W, half, 0, 0x7700FF00, upperglow_.get());
            draw2d(0, half, W, H, 0, 0x7700FF00, lowerglow_.get());
            device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        }
        if (renderenabled_ && settings_.greennoise && closingmode_ == 0) {
            device_.setblend(TVexelBlend::InvDestColor, TVexelBlend::One);
            for (const band& b : bands_)
                draw2d(0, static_cast<float>(b.position), W,
                       static_cast<float>(b.position + b.height), 0, 0x7700FF00, lowerglow_.get());
            device_.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        }
        // The ring is drawn with the identity world at wavedepth_ and sized like the plane; as the
        // depth falls towards −2 it nears the camera, so it grows and fades.
        if (lightwave_) {
            device_.setmaterial(materialof({0, 1, 0, wavealpha_}, 0.1f));
            device_.setdepthtest(true);
            device_.setworld(vexelidentity());
            const float fx = 1280.0f / W, fy = 1280.0f / H;
            const TVexelVertex quad[6] = {{-5 * fx, 5 * fy, wavedepth_, 0, 0, -1, 0, 0},
                                          {5 * fx, 5 * fy, wavedepth_, 0, 0, -1, 1, 0},
                                          {-5 * fx, -5 * fy, wavedepth_, 0, 0, -1, 0, 1},
                                          {5 * fx, 5 * fy, wavedepth_, 0, 0, -1, 1, 0},
                                          {5 * fx, -5 * fy, wavedepth_, 0, 0, -1, 1, 1},
                                          {-5 * fx, -5 * fy, wavedepth_, 0, 0, -1, 0, 1}};
            device_.settexture(ring_.get());
            device_.drawtriangles(quad);
            device_.setdepthtest(false);
        }
        if (overlay_)
            draw2d(0, 0, W, H, 0, overlaycolor_, nullptr);
        // The fps panel, petals, Varir picture and capture are blitted onto the back buffer after
        // all 3D drawing, so they sit above the overlay.
        TVexelGenSurface& back = device_.backbuffer();
        if (fpssurface_ && !fpssurface_->suppressed)
            back.bltfast(0, 0, *fpssurface_, {0, 0, 64, 32}, vexelbltfastsrccolorkey);
        if (settings_.sakuraenabled && !geometry && sakurasurface_) {
            // Each sprite's frame comes from phase / 100: kind 1 has five frames for phases
            // 0..499, kind 2 six frames for 0..599 that run forward then back.
            static const TVexelRect kind1[5] = {
                {0, 0, 14, 14}, {0, 16, 16, 28}, {0, 30, 16, 42}, {0, 44, 16, 56}, {0, 58, 14, 70}};
            static const TVexelRect kind2[6] = {{16, 0, 28, 10},  {16, 16, 31, 22},
                                                {16, 30, 28, 40}, {16, 30, 28, 40},
                                                {16, 16, 31, 22}, {16, 0, 28, 10}};
            for (int i = 0; i < std::min(settings_.sakuracount, maxpetals); ++i) {
                const petal& p = petals_[i];
                if (p.kind == 1)
                    back.bltfast(p.x, p.y, *sakurasurface_, kind1[std::clamp(p.phase / 100, 0, 4)],
                                 vexelbltfastsrccolorkey);
                else if (p.kind == 2)
                    back.bltfast(p.x, p.y, *sakurasurface_, kind2[std::clamp(p.phase / 100, 0, 5)],
                                 vexelbltfastsrccolorkey);
            }
        }
        if (closingmode_ == 1 && varirsurface_) {
            const int w = varirsurface_->Width(), h = varirsurface_->Height();
            // The picture is scaled by varirzoom_ and centred: 200 wide at zoom 5 is 1000 wide,
            // placed at left (1920 − 1000) / 2 = 460 on a 1920 screen.
            const int zw = static_cast<int>(w * varirzoom_), zh = static_cast<int>(h * varirzoom_);
            const int left = (width_ - zw) / 2, top = (height_ - zh) / 2;
            back.blt({left, top, left + zw, top + zh}, *varirsurface_, {0, 0, w - 1, h - 1},
                     vexelbltkeysrc | vexelbltwait);
        }
        // Blitted after the black overlay and keyed, so the captured picture stays visible while
        // the rest goes dark.
        if (closingmode_ == 2 && capture_)
            back.bltfast(0, 0, *capture_, {0, 0, width_, height_}, vexelbltfastsrccolorkey);
        device_.present();
    });
}

// ---- textures -------------------------------------------------------------------------------

void tsurfacerenderer::updatetexture() {
    // Rebuilds every tile from slot 0; slot 1 only records its size.
    device_.run([this] {
        slots_.with([this](const tsurfaceslot& first, const tsurfaceslot& second) {
            picturewidth_ = first.width;
            pictureheight_ = first.height;
            secondwidth_ = second.width;
            secondheight_ = second.height;
            const float W = static_cast<float>(width_), H = static_cast<float>(height_);
            // Half the spare width in plane units: a 1024-wide picture on a 1280 screen gives 256
            // / 1280 × 10 × 0.5 = 1, so the grid starts at −4, 128 pixels from the left.
            offsetx_ = (W - first.width) / W * 10 * 0.5f;
            offsety_ = (H - first.height) / H * 10 * 0.5f;
            // Only whole tiles are shown; a part tile at the right or bottom edge is dropped.
            columns_ = std::min(first.width / tilesize, maxcolumns);
            rows_ = std::min(first.height / tilesize, maxrows);
            const std::size_t stride = first.stride();
            if (first.bytes.size() < stride * static_cast<std::size_t>(first.height))
                return;
            for (int r = 0; r < rows_; ++r)
                for (int c = 0; c < columns_; ++c) {
                    TVexelTexture& tile = *tiles_[r * maxcolumns + c];
                    TVexelPixels& px = tile.pixels();
                    for (int y = 0; y < tilesize; ++y) {
                        // Slot rows are bottom-up; tile rows top-down.
                        const std::uint8_t* src =
                            first.bytes.data() +
                            stride *
                                static_cast<std::size_t>(first.height - 1 - (r * tilesize + y)) +
                            static_cast<std::size_t>(c) * tilesize * 3;
                        std::uint8_t* dst = px.row(y);
                        for (int x = 0; x < tilesize; ++x) {
                            // Three bytes per source pixel become four, with an opaque fourth
                            // byte; the byte order is kept as it comes.
                            dst[x * 4] = src[x * 3];
                            dst[x * 4 + 1] = src[x * 3 + 1];
                            dst[x * 4 + 2] = src[x * 3 + 2];
                            dst[x * 4 + 3] = 0xFF;
                        }
                    }
                    tile.changed();
                }
        });
        // The recorded rectangle belongs to the old picture, so glow and vignette wait for the
        // next tilepass.
        haveprevious_ = false;
        ++texturebuilds_;
    });
}

// ---- effects --------------------------------------------------------------------------------

void tsurfacerenderer::highspeedon(boost effect) {
    boosts_ |= effect;
    applytarget();
}

void tsurfacerenderer::highspeedoff(boost effect) {
    boosts_ &= ~static_cast<unsigned>(effect);
    applytarget();
}

bool tsurfacerenderer::wireframe() const {
    return wireframe_;
}

// Mode 0 holds the plane flat, mode 1 tilts it towards the cursor, and any other mode rolls
// freely; only the free mode keeps roll_, because its case returns before roll_ is zeroed.
void tsurfacerenderer::executestep() {
    switch (settings_.wallpaperrenderingmode) {
    case 0:
        pitch_ = yaw_ = 0;
        break;
    case 1: {
        int px = width_ / 2, py = height_ / 2;
        if (oncursor)
            oncursor(px, py);
        // k = 0.15π ≈ 0.47 rad: the cursor at the top edge gives pitch −k, at the centre 0, and at
        // the bottom +k. Yaw follows x the same way, and the centre is used when no cursor
        // callback is set.
        const float k = 0.15f * static_cast<float>(M_PI);
        const float cx = static_cast<float>(width_ / 2), cy = static_cast<float>(height_ / 2);
        if (cx > 0 && cy > 0) {
            pitch_ = py < cy ? py / cy * k - k : (py - cy) / cy * k;
            yaw_ = px < cx ? px / cx * k - k : (px - cx) / cx * k;
        }
        break;
    }
    default: {
        const float sign = settings_.wallpaperfreerolldirection == 1 ? -1.0f : 1.0f;
        pitch_ += sign * static_cast<float>(xstep_);
        yaw_ += sign * static_cast<float>(ystep_);
        roll_ += sign * static_cast<float>(zstep_);
        return;
    }
    }
    roll_ = 0;
}

// The break shot turns trails off and the plane opaque, then starts every triangle at the plane's
// current angles with no offset; a second call only reasserts those settings.
void tsurfacerenderer::breakshot() {
    // A transfer during the break shot must not take the switched-off trails for the user's
    // setting: the remembered one stays until the break shot stops.
    if (!moving_)
        savedshadowing_ = settings_.shadowing;
    settings_.shadowing = false;
    // A picture that is fading keeps its opacity: the fade goes on from where it is.
    if (!fading_)
        alpha_ = 1.0f;
    if (moving_)
        return;
    random_.randomize();
    for (flight& f : flights_)
        f = {0, 0, pitch_, yaw_, roll_};
    moving_ = true;
    movetimer_.start();
}

// Only the offsets are cleared; the angles stay until the next breakshot resets them.
void tsurfacerenderer::stopbreakshot() {
    settings_.shadowing = savedshadowing_;
    movetimer_.stop();
    moving_ = false;
    for (flight& f : flights_)
        f.x = f.y = 0;
}

// Reseeding with 1 replays the same numbers each tick, so every triangle keeps a constant step.
// Each step is its resting centre divided by a random divisor, which sends the triangles outward
// from the screen's centre.
void tsurfacerenderer::movestep() {
    // The same numbers every tick: each triangle keeps a constant velocity and spin.
    random_.seed(1);
    // With no whole row of tiles there are no triangles to move.
    if (pictureheight_ < tilesize)
        return;
    const float tw = 1280.0f / width_, th = 1280.0f / height_;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            flight& a = flights_[(r * maxcolumns + c) * 2];
            flight& b = flights_[(r * maxcolumns + c) * 2 + 1];
            // The triangles' resting centres (with the picture's offset): a triangle's step
            // depends on where it started, so it flies at a constant speed.
            const float x1 = (c + 0.15f) * tw - 5 + offsetx_, y1 = 5 - th * (r + 0.15f) - offsety_;
            const float x2 = (c + 0.85f) * tw - 5 + offsetx_, y2 = 5 - th * (r + 0.85f) - offsety_;
            a.x += x1 / static_cast<float>(random_.next(25) + 25);
            a.y += y1 / static_cast<float>(random_.next(25) + 25);
            a.pitch += (random_.next(18) * 0.1f + 0.2f) * stepscale;
            a.yaw += (random_.next(18) * 0.1f + 0.2f) * stepscale;
            b.x += x2 / static_cast<float>(random_.next(25) + 25);
            b.y += y2 / static_cast<float>(random_.next(25) + 25);
            b.pitch += (random_.next(18) * 0.1f + 0.2f) * stepscale;
            b.yaw += (random_.next(18) * 0.1f + 0.2f) * stepscale;
        }
}

// pending_ makes the end of the fade-out swap in the new picture and fade it in.
void tsurfacerenderer::startchange() {
    pending_ = true;
    fadeout();
}

void tsurfacerenderer::fadeout() {
    // A fade-in still running gives way, and the fade-out starts from the opacity it reached.
    if (!fading_)
        alpha_ = 1.0f;
    movefadeintimer_.stop();
    fading_ = true;
    highspeedon(fadeoutboost); // before the fade-in's share goes: the rate does not dip
    highspeedoff(fadeinboost);
    movefadeouttimer_.start();
}

void tsurfacerenderer::fadeoutstep() {
    alpha_ -= 0.0025f;
    if (alpha_ > 0)
        return;
    movefadeouttimer_.stop();
    fading_ = false;
    if (pending_) {
        stopbreakshot();
        pending_ = false;
        updatetexture();
        // fadein has already cleared the fade-out's boost; the call below only matters when no
        // picture was pending.
        fadein(); // takes the raised rate over
    }
    highspeedoff(fadeoutboost);
}

void tsurfacerenderer::fadein() {
    movefadeouttimer_.stop();
    fading_ = true;
    alpha_ = 0;
    highspeedon(fadeinboost);
    highspeedoff(fadeoutboost);
    movefadeintimer_.start();
}

// Stops at 0.5 with antialiasing, else 1. The overlay left by a flash or blackout is cleared and
// the popup callback is told that the fade ended.
void tsurfacerenderer::fadeinstep() {
    const float goal = settings_.antialias ? 0.5f : 1.0f;
    alpha_ += 0.0025f;
    if (alpha_ < goal)
        return;
    alpha_ = goal;
    movefadeintimer_.stop();
    fading_ = false;
    highspeedoff(fadeinboost);
    overlay_ = false;
    if (onautopopup)
        onautopopup(true);
}

// Runs every 33 ms over the petals in use; it does nothing until a sakura picture has loaded once.
void tsurfacerenderer::sakurastep() {
    if (!settings_.sakuraenabled || !sakurapresent_)
        return;
    for (int i = 0; i < std::min(settings_.sakuracount, maxpetals); ++i) {
        petal& p = petals_[i];
        switch (p.kind) {
        case 0:
            // An idle petal starts falling about once in 64 ticks, as kind 1 or 2 at a random x on
            // the top edge.
            if (random_.next(64) == 0) {
                p.kind = static_cast<int>(random_.next(2)) + 1;
                p.x = static_cast<int>(random_.next(static_cast<std::uint32_t>(width_)));
                p.y = 0;
                p.phase = 0;
            }
            continue;
        case 1:
            // Phase climbs 20 a tick and wraps from 500 to 0 every 25 ticks; the petal drifts 2 px
            // left and down each tick except the wrapping one.
            p.phase += 20;
            if (p.phase < 500) {
                p.x -= 2;
                p.y += 2;
            }
            if (p.phase > 499)
                p.phase = 0;
            break;
        default: {
            // Kind 2 sways through six 100-phase stages at different speeds and wraps after 600,
            // so it drifts right, then back left, while falling.
            const int before = p.phase;
            if (before < 100)
                p.phase += 5, p.x += 1;
            else if (before < 200)
                p.phase += 10, p.x += 2, p.y += 2;
            else if (before < 300)
                p.phase += 10, p.x += 1;
            else if (before < 400)
                p.phase += 5, p.x -= 1;
            else if (before < 500)
                p.phase += 10, p.x -= 4, p.y += 2;
            else
                p.phase += 10, p.x -= 1;
            if (p.phase > 599)
                p.phase = 0;
            break;
        }
        }
        // A petal that left the left edge or the bottom is replaced by a fresh one at a random x
        // on the top edge.
        if (p.x < -16 || p.y > height_) {
            random_.randomize();
            p = {static_cast<int>(random_.next(static_cast<std::uint32_t>(width_))), 0, 0, 0};
        }
    }
}

// Each band rises by its speed every 50 ms and loses 0.1% of its height while taller than 1. Once
// it is wholly above the top it comes back at the bottom with a new speed and a height below half
// the screen.
void tsurfacerenderer::greennoisestep() {
    for (band& b : bands_) {
        b.position -= b.speed;
        if (b.height > 1)
            b.height -= b.height * 0.001;
        if (-b.height > b.position) {
            b.speed = (random_.nextreal() + 0.1) * 4;
            b.height = random_.next(static_cast<std::uint32_t>(height_ / 2));
            b.position = height_;
        }
    }
}

void tsurfacerenderer::lightwave() {
    wavedepth_ = 10;
    wavealpha_ = 1;
    lightwave_ = true;
    highspeedon(lightwaveboost);
    lightwavetimer_.start();
}

// 12 units at 0.08 a 2 ms tick is 150 ticks. wavealpha_ stays 1 down to depth 8, is 0.5 at depth 3
// and 0 at −2.
void tsurfacerenderer::lightwavestep() {
    wavedepth_ -= 0.08f;
    wavealpha_ = std::min(1.0f, (wavedepth_ + 2) * 0.1f);
    if (wavedepth_ < -2) {
        lightwave_ = false;
        lightwavetimer_.stop();
        highspeedoff(lightwaveboost);
    }
}

void tsurfacerenderer::flash() {
    flashing_ = true;
    flashticks_ = 0;
    flashtimer_.start();
}

// At 16 ms a tick the white overlay at alpha 0xAA shows for about two ticks, then clears.
void tsurfacerenderer::flashstep() {
    if (flashticks_ == 0) {
        overlaycolor_ = 0xAAFFFFFF;
        overlay_ = true;
    } else if (flashticks_ == 2) {
        overlay_ = false;
        flashing_ = false;
        flashtimer_.stop();
    }
    ++flashticks_;
}

// Raises the alpha byte by step, saturating at 255 and keeping the colour: from 0 with step 16 it
// takes 16 ticks, since 240 + 16 would pass 255.
std::uint32_t tsurfacerenderer::rampalpha(std::uint32_t color, int step) {
    const std::uint32_t alpha = color >> 24;
    if (alpha + step > 255)
        return color | 0xFF000000u;
    return (color & 0xFFFFFFu) | (alpha + static_cast<std::uint32_t>(step)) << 24;
}

void tsurfacerenderer::blackout() {
    overlay_ = true;
    overlaycolor_ = 0x00000000;
    highspeedon(blackoutboost);
    blackouttimer_.start();
}

void tsurfacerenderer::blackoutstep() {
    const std::uint32_t alpha = overlaycolor_ >> 24;
    // Full black ends the blackout: a Varir chain goes on to the shrink, otherwise the close
    // callback runs.
    if (alpha >= 255) {
        blackouttimer_.stop();
        highspeedoff(blackoutboost);
        if (varirchain_)
            varirshrink();
        else if (onclosetimer)
            onclosetimer();
        return;
    }
    // The colour goes up by 2 a tick and jumps to full black once 4 more would pass 255.
    overlaycolor_ = alpha + 4 > 255 ? 0xFF000000u : (alpha + 2) << 24;
}

// A negative rgb picks one of five colours. The value is masked to 24 bits, so colorout starts
// fully transparent and ramps its alpha up.
void tsurfacerenderer::varir(std::int64_t rgb) {
    static const std::uint32_t colours[5] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0xF0F0F0};
    if (rgb < 0) {
        random_.randomize();
        rgb = colours[random_.next(5)];
    }
    varircolor_ = static_cast<std::uint32_t>(rgb) & 0xFFFFFF;
    varirchain_ = true;
    blackout();
}

// Mode 1 draws the Varir picture at zoom 50, shrinking on each kuuga tick; the Varir sound plays
// when one has been loaded.
void tsurfacerenderer::varirshrink() {
    closingmode_ = 1;
    varirzoom_ = 50.0;
    highspeedon(shrinkboost);
    kuugatimer_.start();
    if (onplaysound && !varirsound_.empty())
        onplaysound(varirsound_);
}

void tsurfacerenderer::kuugastep() {
    const int w = varirsurface_ ? varirsurface_->Width() : 0;
    // Zoom drops 0.6 a tick until the picture is no wider than 85% of the screen: 100 px on 1920
    // stops at zoom 16.32, after 57 ticks. Without a picture the width is 0 and it ends at once.
    if (w * varirzoom_ > 0.85 * width_) {
        varirzoom_ -= 0.6;
        return;
    }
    kuugatimer_.stop();
    // The capture is filled before the charblackout copies the screen into it.
    device_.run([this] {
        if (capture_)
            capture_->fill(capture_->pack(255, 0, 0, 0));
    });
    // Draws one frame at once, outside the pacer, so the screen shows the final zoom before the
    // colour fade begins.
    renderframe();
    highspeedoff(shrinkboost);
    colorout();
}

void tsurfacerenderer::colorout() {
    overlay_ = true;
    overlaycolor_ = varircolor_;
    highspeedon(coloroutboost);
    kuugacolorouttimer_.start();
}

void tsurfacerenderer::coloroutstep() {
    if ((overlaycolor_ >> 24) >= 255) {
        kuugacolorouttimer_.stop();
        highspeedoff(coloroutboost);
        charblackout();
        return;
    }
    overlaycolor_ = rampalpha(overlaycolor_, 16);
}

// The white background is the capture's colour key, so after the copy only the non-white drawing
// blits over the darkening overlay.
void tsurfacerenderer::charblackout() {
    closingmode_ = 2;
    colors_.background = 0xFFFFFFFF;
    overlay_ = true;
    overlaycolor_ = 0x00000000;
    highspeedon(charblackoutboost);
    device_.run([this] {
        if (!capture_)
            return;
        capture_->setcolorkey(0xFFFFFFFF);
        capture_->copyfromprimary(0, 0, {0, 0, width_, height_});
    });
    charblackouttimer_.start();
}

void tsurfacerenderer::charblackoutstep() {
    if ((overlaycolor_ >> 24) >= 255) {
        charblackouttimer_.stop();
        highspeedoff(charblackoutboost);
        if (onclosetimer)
            onclosetimer();
        return;
    }
    overlaycolor_ = rampalpha(overlaycolor_, 16);
}

// When closing, the timers just stop. Otherwise any closing effect is undone, and the colours are
// recomputed because charblackout forced a white background.
void tsurfacerenderer::closetimerfired(bool closing) {
    if (closing) {
        finish();
        return;
    }
    if (closingmode_ != 0 || varirchain_) {
        setbackcolormethod(settings_.backcolormethod);
        closingmode_ = 0;
        varirchain_ = false;
        overlay_ = false;
    }
}

// Once a second the frame count moves to lastsecond_, and the panel is redrawn only when the count
// changed.
void tsurfacerenderer::fpsstep() {
    const bool same = lastsecond_ == thissecond_;
    lastsecond_ = thissecond_;
    thissecond_ = 0;
    if (!same) // the panel keeps its picture; text is drawn only when the count changes
        device_.run([this] { drawfpspanel(); });
}

void tsurfacerenderer::drawfpspanel() {
    if (!fpssurface_)
        return;
    TVexelCanvas canvas(*fpssurface_);
    QPainter& p = canvas.painter();
    p.fillRect(0, 0, 64, 32, Qt::black);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(QColor(255, 0, 0));
    p.drawText(QRect(0, 0, 64, 32), Qt::AlignLeft | Qt::AlignTop,
               QString::number(lastsecond_) + QStringLiteral("fps."));
}

// The old surface is dropped even when the new bytes fail to load, and the answer is
// loadfrommemory's result.
bool tsurfacerenderer::setvarirpicture(std::span<const std::uint8_t> bmp, int width, int height) {
    bool ok = false;
    device_.run([&] {
        varirsurface_.reset();
        varirsurface_ = std::make_unique<TVexelSurface>(device_, width, height, 0);
        ok = varirsurface_->loadfrommemory(bmp);
    });
    return ok;
}

// The sheet is twice the picture's size and starts filled with 0xFFFFFFFF. A picture that fails to
// load answers false, and sakurapresent_ stays true once a sheet has loaded.
bool tsurfacerenderer::setsakurapicture(std::span<const std::uint8_t> bmp, int width, int height) {
    bool ok = false;
    device_.run([&] {
        sakurasurface_.reset();
        sakurasurface_ =
            std::make_unique<TVexelSurface>(device_, 2 * width, 2 * height, 0xFFFFFFFF);
        // The picture goes into a surface of its own size first, then is stretched to twice
        // its size on a black ground.
        TVexelSurface picture(device_, width, height, 0);
        if (!picture.loadfrommemory(bmp))
            return;
        sakurasurface_->fill(0);
        sakurasurface_->blt({0, 0, 2 * width, 2 * height}, picture, {0, 0, width, height}, 0);
        redraw_ = true; // a new sheet: the same petals look different
        ok = true;
    });
    sakurapresent_ = ok || sakurapresent_;
    return ok;
}
