/*
 * Tests the TVexel device on an OpenGL software renderer, covering the device kind it picks, its
 * trace lines, colour-keyed and stretched blits, a pixel-exact textured quad, surfaces that
 * survive a resize, the order in which it releases things, screen-saver suspension, display modes
 * and the vertical-blank wait. Each test opens the device through the fixture's open(), which
 * configures it and then sizes it on a 256 × 128 window. A traces object captures the device's
 * trace lines while it lives, and indexof lets a test check whether a line appears, whether it is
 * absent, and in what order lines come. Pictures are checked by reading back the device's frame
 * and comparing RGB values.
 */
#include "surface/vexel.h"
#include "surface/vexelcanvas.h"
#include "surface/vexeldebug.h"
#include "surface/vexelsurface.h"

#include "platform/applicationdirectory.h"
#include "tests/platform/xserver.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps one QGuiApplication for the whole run; argc and argv are static because Qt requires them
// to outlive the application.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "vexel_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Collects the device's trace lines while a test runs.
struct traces {
    // Installs a sink that appends each trace line under the mutex, so lines appended by the
    // device and taken by the test never race. The destructor removes the sink so it cannot reach
    // a destroyed object.
    traces() {
        setvexeltracesink([this](std::string_view line) {
            std::lock_guard lock(guard);
            lines.emplace_back(line);
        });
    }
    ~traces() { setvexeltracesink({}); }
    // Hands over the lines gathered so far and leaves the list empty, so the next take sees only
    // newer lines.
    std::vector<std::string> take() {
        std::lock_guard lock(guard);
        return std::exchange(lines, {});
    }
    std::mutex guard;
    std::vector<std::string> lines;
};

// Returns −1 when the line is absent. Tests use >= 0 for present, < 0 for absent, and increasing
// indices for order.
std::ptrdiff_t indexof(const std::vector<std::string>& lines, std::string_view line) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : at - lines.begin();
}

class vexeldevice : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        window = std::make_unique<QWindow>();
        window->resize(256, 128);
    }
    // All options are set before the window is shown, then windowcreated and initializewindow run
    // in that order. The default size matches the window.
    TVexel& open(unsigned options = MakeZBuffer, int width = 256, int height = 128) {
        device = std::make_unique<TVexel>(window.get());
        device->Use3D = true;
        device->D3DOptions = options;
        device->AutoDisplayModeInitialize = false;
        device->VsyncAtWindowed = false;
        window->show();
        device->windowcreated();
        device->initializewindow(width, height);
        return *device;
    }
    // The device is dropped before the window it was opened on.
    void TearDown() override {
        device.reset();
        window.reset();
    }
    std::unique_ptr<QWindow> window;
    std::unique_ptr<TVexel> device;
};

// Drops the alpha byte so pixels can be compared as 0xRRGGBB.
QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST_F(vexeldevice, MapsTheSoftwareRendererToADeviceKind) {
    traces log;
    TVexel& vexel = open();
    // The device-kind checks below assume llvmpipe, so the test stops if another renderer is
    // found.
    ASSERT_NE(vexel.renderer().find("llvmpipe"), std::string::npos) << vexel.renderer();
    EXPECT_EQ(vexel.devicekind(), vdkMMX);
    EXPECT_EQ(vexel.devicekinds(), 4u | 32u);
    EXPECT_FALSE(vexel.hardwareacceleration());
    EXPECT_FALSE(vexel.hardware3dpossible());
    EXPECT_EQ(vexel.width(), 256);
    const auto lines = log.take();
    EXPECT_GE(indexof(lines, "MMXエミュレーションデバイスを使用します"), 0);
    EXPECT_GE(indexof(lines, "Zバッファを作成しました"), 0);
    EXPECT_GE(indexof(lines, "ハードウェアアクセラレーション不可"), 0);
}

TEST_F(vexeldevice, OptionsSkipDeviceKindsAndTheDepthBuffer) {
    traces log;
    // Ruling out the three other kinds leaves the reference rasteriser. MakeZBuffer is missing, so
    // no Z buffer is made, and the MMX trial line must not appear.
    TVexel& vexel = open(DontUseTnLHAL | DontUseHAL | DontUseMMX);
    EXPECT_EQ(vexel.devicekind(), vdkReference);
    EXPECT_FALSE(vexel.backbufferinvideomemory());
    const auto lines = log.take();
    EXPECT_GE(indexof(lines, "バックバッファをシステムメモリに配置します"), 0);
    EXPECT_LT(indexof(lines, "Zバッファを作成しました"), 0);
    EXPECT_GE(indexof(lines, "リファレンスラスタライザを使用します"), 0);
    EXPECT_LT(indexof(lines, "デバイスを試します : MMX"), 0);
}

TEST_F(vexeldevice, KeyedAndStretchedBlitsReachTheBackBuffer) {
    TVexel& vexel = open();
    // The sprite is black with a green 2 × 2 block at (1,1)–(2,2) and one blue pixel at (0,0).
    // pack takes alpha, red, green, blue.
    TVexelSurface sprite(vexel, 4, 4, 0xFF000000); // black is transparent
    sprite.fill(0);
    sprite.fill({1, 1, 3, 3}, sprite.pack(255, 0, 255, 0));
    sprite.fill({0, 0, 1, 1}, sprite.pack(255, 0, 0, 255));
    vexel.run([&] { vexel.clear(true, true, 0xFFFF0000, 1); });
    // Keyed copy at (10,20): (10,20) is sprite (0,0), which is blue; (11,21) is sprite (1,1),
    // which is green; (13,23) is sprite (3,3), black, so the red clear colour shows.
    vexel.backbuffer().bltfast(10, 20, sprite, {0, 0, 4, 4}, vexelbltfastsrccolorkey);
    // Stretches 4 × 4 into 8 × 8 at (100,50). (101,51) maps to sprite (0,0), (102,50) to (1,0),
    // and (103,53) to (1,1).
    vexel.backbuffer().blt({100, 50, 108, 58}, sprite, {0, 0, 4, 4}, 0);
    vexel.present();
    const QImage frame = vexel.readback();
    EXPECT_EQ(at(frame, 10, 20), 0x0000FFu);
    EXPECT_EQ(at(frame, 11, 20), 0xFF0000u); // keyed black lets the red through
    EXPECT_EQ(at(frame, 11, 21), 0x00FF00u);
    EXPECT_EQ(at(frame, 13, 23), 0xFF0000u);
    EXPECT_EQ(at(frame, 14, 24), 0xFF0000u);
    EXPECT_EQ(at(frame, 101, 51), 0x0000FFu); // stretched twice, nearest neighbour
    EXPECT_EQ(at(frame, 102, 50), 0x000000u); // unkeyed black stays black
    EXPECT_EQ(at(frame, 103, 53), 0x00FF00u);
    // A copy hanging over the edge is clipped, not wrapped.
    vexel.backbuffer().bltfast(254, 126, sprite, {0, 0, 4, 4}, 0);
    // Sprite (1,1) lands on (255,127), the last pixel; the rest of the sprite falls outside and is
    // dropped.
    EXPECT_EQ(at(vexel.readback(), 255, 127), 0x00FF00u);
}

TEST_F(vexeldevice, AFlatPictureAtZeroRotationLandsPixelForPixel) {
    // The viewer's scene: the plane spans −5..5 in x and y at z 0, the view moves it 5 units
    // away, and a 90° projection makes it fill the viewport exactly.
    TVexel& vexel = open(MakeZBuffer, 256, 128);
    TVexelTexture left(vexel, 128, 128, 0), right(vexel, 128, 128, 0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Each texel gets its own colour from x and y, so any shift, flip or filtering changes
            // at least one pixel.
            left.pixels().setpixel(x, y, left.pack(255, x * 2, y * 2, (x ^ y) & 0xFF));
            right.pixels().setpixel(x, y, right.pack(255, 255 - x, y, (x * y) & 0xFF));
        }
    left.changed();
    right.changed();
    // q = far / (far − near) with near 1 and far 5000, in the left-handed Direct3D perspective
    // form; entry 14 is −q × near.
    const float q = 5000.0f / 4999.0f;
    vexel.run([&] {
        vexel.clear(true, true, 0xFF000000, 1);
        TVexelMatrix view = vexelidentity();
        view[14] = 5;
        TVexelMatrix projection{};
        // A scale of 1 is a 90° field of view, so at distance 5 the ±5 plane fills the viewport.
        // On 256 × 128, each 5-unit half covers 128 × 128 pixels, one per texel.
        projection[0] = projection[5] = 1;
        projection[10] = q;
        projection[11] = 1;
        projection[14] = -q;
        vexel.setview(view);
        vexel.setprojection(projection);
        vexel.setdepthtest(true);
        TVexelMaterial material;
        material.diffuse = {0, 1, 0, 1};
        vexel.setmaterial(material);
        vexel.setalphablend(true);
        vexel.setblend(TVexelBlend::SrcAlpha, TVexelBlend::InvSrcAlpha);
        for (int c = 0; c < 2; ++c) {
            // c = 0 draws x from −5 to 0 with the left texture, and c = 1 draws x from 0 to 5 with
            // the right one. Top y = 5 takes v = 0, so texture row 0 is the top row.
            const float x0 = c * 5.0f - 5, x1 = x0 + 5, y0 = 5, y1 = -5;
            const TVexelVertex quad[6] = {{x0, y0, 0, 0, 0, -1, 0, 0}, {x1, y0, 0, 0, 0, -1, 1, 0},
                                          {x0, y1, 0, 0, 0, -1, 0, 1}, {x1, y0, 0, 0, 0, -1, 1, 0},
                                          {x1, y1, 0, 0, 0, -1, 1, 1}, {x0, y1, 0, 0, 0, -1, 0, 1}};
            vexel.settexture(c == 0 ? &left : &right);
            vexel.drawtriangles(quad);
        }
    });
    const QImage frame = vexel.readback();
    int wrong = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const TVexelTexture& tile = x < 128 ? left : right;
            const std::uint32_t expected =
                const_cast<TVexelTexture&>(tile).pixels().pixel(x % 128, y) & 0xFFFFFF;
            wrong += at(frame, x, y) != expected;
        }
    // Every one of the 256 × 128 pixels must equal its texel exactly.
    EXPECT_EQ(wrong, 0);
}

TEST_F(vexeldevice, CanvasDrawingAndLoadedPicturesSurviveAReinitialisation) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vexeldevice" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    platform::setapplicationdirectory(dir);
    // A 2 × 1 BMP: blue, white.
    const std::vector<unsigned char> file{
        'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0,   0, 40, 0,   0,   0,   2, 0, 0,
        0,   1,   0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0,   8, 0,  0,   0,   0,   0, 0, 0,
        0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 255, 0, 0,  255, 255, 255, 0, 0};
    std::ofstream(dir / "two.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    traces log;
    TVexel& vexel = open();
    // White is the colour key of this surface.
    TVexelSurface loaded(vexel, 2, 1, 0xFFFFFF);
    ASSERT_TRUE(loaded.loadfromfile(dir / "two.bmp"));
    EXPECT_FALSE(loaded.loadfromfile(dir / "missing.bmp"));
    TVexelSurface drawn(vexel, 8, 8, 0);
    vexel.run([&] {
        TVexelCanvas canvas(drawn);
        ASSERT_TRUE(canvas.usable());
        // Fills the 8 × 8 surface with (10,20,30), which reads back as 0x0A141E.
        canvas.painter().fillRect(0, 0, 8, 8, QColor(10, 20, 30));
    });
    // Resizing to 128 × 64 rebuilds the device. The loaded and drawn surfaces must keep their
    // content through it, as the blits below show.
    vexel.initializewindow(128, 64);
    const auto lines = log.take();
    EXPECT_GE(indexof(lines, "サーフェスを再構築します"), 0);
    EXPECT_EQ(vexel.width(), 128);
    vexel.run([&] { vexel.clear(true, true, 0xFF808080, 1); });
    vexel.backbuffer().bltfast(0, 0, loaded, {0, 0, 2, 1}, vexelbltfastsrccolorkey);
    // The drawn surface covers (4,4)–(11,11), so (11,11) is its last pixel.
    vexel.backbuffer().bltfast(4, 4, drawn, {0, 0, 8, 8}, 0);
    const QImage frame = vexel.readback();
    EXPECT_EQ(frame.width(), 128);
    EXPECT_EQ(at(frame, 0, 0), 0x0000FFu);
    EXPECT_EQ(at(frame, 1, 0), 0x808080u); // white is this surface's key
    EXPECT_EQ(at(frame, 11, 11), 0x0A141Eu);
    // The device writes vexel.debug into the application directory; it must name the missing file.
    std::ifstream in(dir / "vexel.debug");
    std::string debug((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(debug.find("missing.bmpが、見つかりません"), std::string::npos);
    platform::setapplicationdirectory({});
    std::filesystem::remove_all(dir);
}

TEST_F(vexeldevice, ReleasesInTheFixedOrder) {
    TVexel& vexel = open();
    TVexelTexture texture(vexel, 16, 16, 0);
    std::vector<std::string> events;
    vexel.OnCleanUp = [&](TVexel&) { events.push_back("cleanup"); };
    traces log;
    // Releasing is checked only through the trace lines and the cleanup callback.
    vexel.releaseall();
    auto lines = log.take();
    const char* const order[] = {"…DirectDraw/3D関連オブジェクトを全て解放します…",
                                 "オフスクリーンサーフェスを全て解放しました",
                                 "Direct3DDeviceを解放しました",
                                 "Zバッファを解放しました",
                                 "Direct3Dを解放しました",
                                 "バックバッファを解放しました",
                                 "プライマリサーフェスを解放しました",
                                 "DirectDrawを解放しました",
                                 "…DirectDraw/3D関連オブジェクト、解放終了しました…"};
    // Each line must come after the one before it. A missing line gives −1 and fails the check.
    std::ptrdiff_t last = -1;
    for (const char* line : order) {
        const auto index = indexof(lines, line);
        EXPECT_GT(index, last) << line;
        last = index;
    }
    // OnCleanUp runs exactly once during the release.
    EXPECT_EQ(events, std::vector<std::string>{"cleanup"});
}

// With a one-second saver timeout and no input, the X screen saver starts unless a device that
// disables it is alive.
TEST_F(vexeldevice, KeepsTheScreenSaverOffWhileItLivesWhenAsked) {
    // The second round also shows that the first device lifted its suspension when it went.
    for (bool disable : {true, false}) {
        // Each round uses a new device with a 1 s timeout. The 1.5 s sleep outlasts that timeout,
        // so the saver would have started unless something held it off.
        setscreensavertimeout(1);
        device = std::make_unique<TVexel>(window.get());
        device->Use3D = true;
        device->AutoDisplayModeInitialize = false;
        device->DisableScreenSaver = disable;
        window->show();
        device->windowcreated();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(screensaveron(), !disable) << disable;
        device.reset();
    }
    // Setting the timeout back to 0 stops the screen saver from starting during later tests.
    setscreensavertimeout(0);
}

TEST_F(vexeldevice, OffersTheServersModesAndSwitchesToOneInFullScreen) {
    txrandrmode added;
    TVexel& vexel = open();
    struct request {
        int width, height, refresh, depth;
        bool available;
    };
    for (request r : {request{1024, 768, 0, 0, true}, request{1024, 768, 60, 24, true},
                      request{0, 0, 0, 0, true}, request{1024, 768, 75, 0, false},
                      request{1000, 700, 0, 0, false}, request{0, 768, 0, 16, false}})
        EXPECT_EQ(vexel.modeavailable(r.width, r.height, r.refresh, r.depth), r.available)
            << r.width << "x" << r.height << " " << r.refresh << " Hz, " << r.depth << " bits";
    // The CRTC size before full screen is the value releaseall must put back.
    const auto before = added.crtcsize();
    // Arguments as the checks bear out: full screen, width 1024, 60 Hz, 24 bits, height 768.
    vexel.initialize(true, 1024, {}, 60, 24, 768);
    EXPECT_TRUE(vexel.fullscreen());
    EXPECT_EQ(vexel.width(), 1024);
    EXPECT_EQ(vexel.height(), 768);
    EXPECT_EQ(added.crtcsize(), std::make_pair(1024, 768));
    vexel.releaseall();
    EXPECT_EQ(added.crtcsize(), before);
}

// A device failure ends the program at once, without destructors; the server would keep the
// full-screen mode after the program is gone unless the failure puts it back.
TEST_F(vexeldevice, AFailureInFullScreenStillPutsTheModeBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    txrandrmode added;
    const auto before = added.crtcsize();
    // The death test's child runs this test again from the start and finds the parent's folder
    // for its debug file through the variable that it inherits.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("vexelfail" + std::to_string(::getpid())))
            .string();
    ::setenv("PANOREL_VEXELFAIL_DIR", scratch.c_str(), 0);
    const std::filesystem::path dir = ::getenv("PANOREL_VEXELFAIL_DIR");
    // vexelfail runs only if the mode really switched. Otherwise the statement returns without
    // exiting and the death test fails.
    EXPECT_EXIT(
        {
            std::filesystem::create_directories(dir);
            platform::setapplicationdirectory(dir);
            TVexel& vexel = open();
            vexel.initialize(true, 1024, {}, 0, 0, 768);
            if (added.crtcsize() == std::make_pair(1024, 768))
                vexelfail("test failure", 1);
        },
        ::testing::ExitedWithCode(1), "");
    // The parent checks that the failed child put the CRTC size back.
    EXPECT_EQ(added.crtcsize(), before);
    std::filesystem::remove_all(dir);
}

TEST_F(vexeldevice, TheVerticalBlankWaitChangesAtTheNextPresent) {
    TVexel& vexel = open();
    // Vsync is off from open(), so no wait is in force before the first present.
    EXPECT_LE(vexel.swapinterval(), 0);
    vexel.VsyncAtWindowed = true;
    vexel.present();
    // Mesa's software renderer on a virtual X server has no vertical blank to wait for.
    if (vexel.swapinterval() != 1)
        GTEST_SKIP() << "this OpenGL offers no vertical-blank wait";
    // The setting takes effect at the next present, not when the flag is set.
    vexel.VsyncAtWindowed = false;
    vexel.present();
    EXPECT_EQ(vexel.swapinterval(), 0);
}
