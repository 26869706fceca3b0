#include "surface/surfacerenderer.h"
#include "surface/vexel.h"

#include "tests/surface/viewerdevice.h"

#include "platform/timerex.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "surfacerenderer_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A real viewer scene on a 1024 × 768 work area, with its timers left stopped so that each
// test drives the steps itself.
class surfacescene : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        openviewerdevice(window, device, 1024, 768);
        settings.sakuraenabled = false;
        settings.shadowing = false;
        renderer = std::make_unique<tsurfacerenderer>(*device, settings, slotbitmaps);
        renderer->create(1024, 768);
        renderer->setup();
    }
    void TearDown() override {
        renderer.reset();
        device.reset();
        window.reset();
    }
    // Fills slot 0 with a picture whose every pixel differs from its neighbours.
    void picture(int width, int height) {
        slotbitmaps.resize(0, sizeword(width, height));
        slotbitmaps.resize(1, sizeword(width, height));
        const std::size_t stride = tsurfaceslot::strideof(width);
        std::vector<std::uint8_t> bytes(stride * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = bytes.data() + stride * y + x * 3;
                p[0] = static_cast<std::uint8_t>(x * 7 + y);
                p[1] = static_cast<std::uint8_t>(x ^ (y * 3));
                p[2] = static_cast<std::uint8_t>(y * 5 + (x >> 3));
            }
        slotbitmaps.copy(0, bytes);
        expected = bytes;
    }
    // Runs a step on the timer thread, as the timers would.
    template <class F> void ontimer(F work) { platform::runontimerthread(work); }

    std::unique_ptr<QWindow> window;
    std::unique_ptr<TVexel> device;
    tsurfacesettings settings;
    tsurfaceslots slotbitmaps;
    std::unique_ptr<tsurfacerenderer> renderer;
    std::vector<std::uint8_t> expected;
};

} // namespace

TEST_F(surfacescene, APictureOfTheWorkAreaSizeLandsPixelForPixel) {
    picture(1024, 768);
    renderer->updatetexture();
    EXPECT_EQ(renderer->columns(), 8);
    EXPECT_EQ(renderer->rows(), 6);
    EXPECT_FLOAT_EQ(renderer->offsetx(), 0);
    EXPECT_FLOAT_EQ(renderer->offsety(), 0);
    renderer->renderframe();
    const QImage frame = device->readback();
    const std::size_t stride = tsurfaceslot::strideof(1024);
    int wrong = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            if (x < 64 && y < 32)
                continue; // the frame-rate panel
            const std::uint8_t* p = expected.data() + stride * (767 - y) + x * 3;
            const QRgb want = qRgb(p[2], p[1], p[0]);
            wrong += (frame.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(surfacescene, LargePicturesUseTenByEightTilesAndSmallOnesAreCentred) {
    picture(1664, 1280);
    renderer->updatetexture();
    EXPECT_EQ(renderer->columns(), 10);
    EXPECT_EQ(renderer->rows(), 8);
    picture(512, 384);
    renderer->updatetexture();
    EXPECT_EQ(renderer->columns(), 4);
    EXPECT_EQ(renderer->rows(), 3);
    EXPECT_FLOAT_EQ(renderer->offsetx(), 2.5f);
    EXPECT_FLOAT_EQ(renderer->offsety(), 2.5f);
    renderer->renderframe();
    const QImage frame = device->readback();
    const std::size_t stride = tsurfaceslot::strideof(512);
    const std::uint8_t* p = expected.data() + stride * 383; // the picture's top-left pixel
    EXPECT_EQ(frame.pixel(256, 192) & 0xFFFFFF, qRgb(p[2], p[1], p[0]) & 0xFFFFFF);
    EXPECT_EQ(frame.pixel(255, 191) & 0xFFFFFF, 0u); // background around it
}

TEST_F(surfacescene, BlackOutReachesFullBlackAndHandsOverOnItsLastTick) {
    int closetimers = 0;
    renderer->onclosetimer = [&] { ++closetimers; };
    ontimer([&] {
        renderer->settarget(30);
        renderer->blackout();
        renderer->timer("blackouttimer").stop();
    });
    EXPECT_EQ(renderer->target(), 60); // effects run at the high-speed rate
    ontimer([&] {
        for (int i = 0; i < 126; ++i)
            renderer->blackoutstep();
    });
    EXPECT_EQ(renderer->overlaycolor(), 0xFC000000u);
    ontimer([&] { renderer->blackoutstep(); });
    EXPECT_EQ(renderer->overlaycolor(), 0xFF000000u);
    EXPECT_EQ(closetimers, 0);
    ontimer([&] { renderer->blackoutstep(); }); // the 128th tick ends the black-out
    EXPECT_EQ(closetimers, 1);
    EXPECT_EQ(renderer->target(), 30);
    EXPECT_FALSE(renderer->timer("blackouttimer").running());
}

TEST_F(surfacescene, CursorTraceAndTheOtherRotationModes) {
    settings.wallpaperrenderingmode = 1;
    int cx = 512, cy = 384;
    renderer->oncursor = [&](int& x, int& y) {
        x = cx;
        y = cy;
    };
    renderer->executestep();
    EXPECT_FLOAT_EQ(renderer->pitch(), 0);
    EXPECT_FLOAT_EQ(renderer->yaw(), 0);
    cx = cy = 0;
    renderer->executestep();
    EXPECT_NEAR(renderer->pitch(), -0.4712389, 1e-6);
    EXPECT_NEAR(renderer->yaw(), -0.4712389, 1e-6);
    cx = 1024;
    cy = 768;
    renderer->executestep();
    EXPECT_NEAR(renderer->pitch(), 0.4712389, 1e-6);
    settings.wallpaperrenderingmode = 2;
    settings.xrollrate = 3;
    settings.zrollrate = 0;
    renderer->setrollrates();
    const float before = renderer->pitch();
    renderer->executestep();
    EXPECT_NEAR(renderer->pitch() - before, 3.0 * 10 / 30000, 1e-7);
    settings.wallpaperrenderingmode = 0;
    renderer->executestep();
    EXPECT_EQ(renderer->pitch(), 0);
    EXPECT_EQ(renderer->roll(), 0);
}

TEST_F(surfacescene, PausingRunsAtOneFrameAndResumingAtThirty) {
    ontimer([&] { renderer->settarget(60); });
    EXPECT_EQ(renderer->timer("timer").Delay(), 14);
    ontimer([&] { renderer->togglerender(); });
    EXPECT_FALSE(renderer->renderenabled());
    EXPECT_EQ(renderer->target(), 1);
    EXPECT_EQ(renderer->timer("timer").Delay(), 997);
    ontimer([&] { renderer->togglerender(); });
    EXPECT_EQ(renderer->target(), 30);
    EXPECT_EQ(renderer->timer("timer").Delay(), 30);
    EXPECT_EQ(renderer->pacer().longest(), 60);
}

TEST_F(surfacescene, APausedFrameThatShowsNothingNewIsNotDrawnAgain) {
    picture(1024, 768);
    renderer->updatetexture();
    ontimer([&] { renderer->setrenderenabled(false); });
    renderer->renderframe();
    renderer->renderframe();
    EXPECT_EQ(renderer->stillframes(), 1);
    EXPECT_EQ(renderer->framesdrawn(), 2); // still counted for the frame-rate panel
    // Anything that shows makes the next frame drawn: a window uncovered, a setting, an effect.
    renderer->redraw();
    renderer->renderframe();
    settings.ryviusmonitor = true;
    renderer->renderframe();
    renderer->renderframe();
    EXPECT_EQ(renderer->stillframes(), 2);
    ontimer([&] { renderer->flash(); });
    ontimer([&] { renderer->flashstep(); }); // the white flash is on
    renderer->renderframe();
    EXPECT_EQ(renderer->stillframes(), 2);
    EXPECT_EQ(qBlue(device->readback().pixel(500, 400)), 0xAA); // 0xAAFFFFFF over black
    // Rendering frames are always drawn.
    ontimer([&] { renderer->setrenderenabled(true); });
    renderer->renderframe();
    renderer->renderframe();
    EXPECT_EQ(renderer->stillframes(), 2);
}

TEST_F(surfacescene, ATextureChangeFadesOutRebuildsAndFadesIn) {
    picture(1024, 768);
    renderer->updatetexture();
    std::vector<bool> popups;
    renderer->onautopopup = [&](bool on) { popups.push_back(on); };
    const int builds = renderer->texturebuilds();
    ontimer([&] {
        renderer->settarget(30);
        renderer->breakshot();
        renderer->timer("movetimer").stop();
        for (int i = 0; i < 20; ++i)
            renderer->movestep();
    });
    EXPECT_TRUE(renderer->moving());
    renderer->renderframe(); // the tiles fly apart: the picture no longer covers the corner
    ontimer([&] {
        renderer->startchange();
        renderer->timer("movefadeouttimer").stop();
        for (int i = 0; i < 399; ++i)
            renderer->fadeoutstep();
    });
    EXPECT_TRUE(renderer->fading());
    EXPECT_EQ(renderer->texturebuilds(), builds);
    ontimer([&] {
        for (int i = 0; i < 2 && renderer->moving(); ++i)
            renderer->fadeoutstep();
        renderer->timer("movefadeintimer").stop();
    });
    EXPECT_FALSE(renderer->moving());
    EXPECT_EQ(renderer->texturebuilds(), builds + 1);
    EXPECT_FLOAT_EQ(renderer->surfacealpha(), 0);
    ontimer([&] {
        for (int i = 0; i < 401 && renderer->fading(); ++i)
            renderer->fadeinstep();
    });
    EXPECT_FALSE(renderer->fading());
    EXPECT_FLOAT_EQ(renderer->surfacealpha(), 1);
    EXPECT_EQ(popups, std::vector<bool>{true});
    EXPECT_EQ(renderer->target(), 30);
}

TEST_F(surfacescene, WireframeDrawsTheTileEdgesUntextured) {
    picture(1024, 768);
    renderer->updatetexture();
    renderer->setwireframe(true);
    renderer->renderframe();
    const QImage frame = device->readback();
    const std::size_t stride = tsurfaceslot::strideof(1024);
    int picturepixels = 0, lit = 0;
    for (int y = 32; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const std::uint8_t* p = expected.data() + stride * (767 - y) + x * 3;
            const QRgb pixel = frame.pixel(x, y) & 0xFFFFFF;
            picturepixels += pixel == (qRgb(p[2], p[1], p[0]) & 0xFFFFFF);
            lit += pixel != 0;
        }
    // Only the edges of the tiles' triangles are drawn: most of the screen is background, and
    // what is drawn is not the picture.
    EXPECT_GT(lit, 1000);
    EXPECT_LT(lit, 1024 * 736 / 10);
    EXPECT_LT(picturepixels, 1024 * 736 / 100);
    // Switched off again, the picture is back whole.
    renderer->setwireframe(false);
    renderer->renderframe();
    EXPECT_EQ(device->readback().pixel(500, 400) & 0xFFFFFF,
              qRgb(expected[stride * 367 + 1500 + 2], expected[stride * 367 + 1500 + 1],
                   expected[stride * 367 + 1500]) &
                  0xFFFFFF);
}

TEST_F(surfacescene, OverlappingEffectsGiveTheUsersRateBack) {
    picture(1024, 768);
    renderer->updatetexture();
    auto stopall = [&] {
        for (const char* t : {"movetimer", "movefadeouttimer", "movefadeintimer"})
            renderer->timer(t).stop();
    };
    // Two wallpaper changes 2.5 s apart: the second transfer arrives while the first fades out,
    // and its own fade-out starts while the first change's fade is still running.
    ontimer([&] {
        renderer->settarget(30);
        renderer->breakshot();
        renderer->startchange();
        stopall();
        for (int i = 0; i < 150; ++i)
            renderer->fadeoutstep();
    });
    EXPECT_EQ(renderer->target(), 60);
    const float fading = renderer->surfacealpha();
    EXPECT_NEAR(fading, 0.625f, 1e-3);
    ontimer([&] { renderer->breakshot(); }); // the second transfer
    EXPECT_FLOAT_EQ(renderer->surfacealpha(), fading);
    ontimer([&] {
        for (int i = 0; i < 250 && renderer->moving(); ++i)
            renderer->fadeoutstep();
        for (int i = 0; i < 100; ++i) // the first change's fade-in has begun
            renderer->fadeinstep();
        renderer->breakshot(); // a third transfer during the fade-in
        renderer->startchange();
        stopall();
    });
    EXPECT_NEAR(renderer->surfacealpha(), 0.25f, 1e-3); // the fade-out goes on from there
    ontimer([&] {
        renderer->lightwave();
        renderer->timer("lightwavetimer").stop();
        for (int i = 0; i < 200 && renderer->moving(); ++i)
            renderer->fadeoutstep();
        for (int i = 0; i < 500 && renderer->fading(); ++i)
            renderer->fadeinstep();
        stopall();
    });
    EXPECT_FALSE(renderer->fading());
    EXPECT_EQ(renderer->target(), 60); // the light wave still runs
    ontimer([&] {
        for (int i = 0; i < 200 && renderer->target() != 30; ++i)
            renderer->lightwavestep();
    });
    EXPECT_EQ(renderer->target(), 30);
    // Pausing during an effect resumes at the user's rate, not the effect's.
    ontimer([&] {
        renderer->blackout();
        renderer->timer("blackouttimer").stop();
        renderer->setrenderenabled(false);
    });
    EXPECT_EQ(renderer->target(), 60);
    ontimer([&] {
        for (int i = 0; i < 200 && renderer->target() == 60; ++i)
            renderer->blackoutstep();
    });
    EXPECT_EQ(renderer->target(), 1);
    ontimer([&] { renderer->setrenderenabled(true); });
    EXPECT_EQ(renderer->target(), 30);
}

TEST_F(surfacescene, BrokenTilesFlyAtAConstantSpeedAndTheTrailsComeBack) {
    picture(1024, 768);
    renderer->updatetexture();
    settings.shadowing = true;
    std::vector<float> x;
    ontimer([&] {
        renderer->breakshot();
        renderer->timer("movetimer").stop();
        for (int i = 0; i < 3; ++i) {
            renderer->movestep();
            x.push_back(renderer->triangle(0, 0, 0).x);
        }
        renderer->breakshot(); // a second transfer while the tiles fly
        renderer->stopbreakshot();
    });
    // Tile (0, 0)'s first triangle rests at x = 0.15 × 1.25 − 5; the generator seeded with 1
    // gives random(25) = 0 first, so every step adds that over 25.
    const float step = (0.15f * 1.25f - 5) / 25;
    EXPECT_NEAR(x[0], step, 1e-5);
    EXPECT_NEAR(x[1], 2 * step, 1e-5);
    EXPECT_NEAR(x[2], 3 * step, 1e-5);
    EXPECT_TRUE(settings.shadowing);
    EXPECT_EQ(renderer->triangle(0, 0, 0).x, 0);
}

TEST_F(surfacescene, TheVarirChainShrinksColoursOutAndBlacksOutTheCharacter) {
    // A 64 × 64 emblem: a white square on black (black is transparent).
    std::vector<std::uint8_t> bmp(54 + 64 * 64 * 3, 0);
    const std::uint8_t header[54] = {'B', 'M', 0, 0,  0, 0, 0, 0,  0, 0, 54, 0, 0, 0,  40,
                                     0,   0,   0, 64, 0, 0, 0, 64, 0, 0, 0,  1, 0, 24, 0};
    std::copy(std::begin(header), std::end(header), bmp.begin());
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            for (int c = 0; c < 3; ++c)
                bmp[54 + (y * 64 + x) * 3 + c] = 255;
    ASSERT_TRUE(renderer->setvarirpicture(bmp, 64, 64));
    int closetimers = 0;
    renderer->onclosetimer = [&] { ++closetimers; };
    auto stopall = [&] {
        for (const char* t :
             {"blackouttimer", "kuugatimer", "kuugacolorouttimer", "charblackouttimer"})
            renderer->timer(t).stop();
    };
    ontimer([&] {
        renderer->settarget(30);
        renderer->varir(0x0000FF);
        stopall();
        while (renderer->closingmode() == 0) {
            renderer->blackoutstep();
            stopall();
        }
    });
    EXPECT_TRUE(renderer->varirchain());
    EXPECT_EQ(renderer->closingmode(), 1); // the shrink has begun at zoom 50
    int shrinkticks = 0;
    ontimer([&] {
        while (renderer->overlaycolor() != 0x000000FFu && shrinkticks < 1000) {
            renderer->kuugastep();
            stopall();
            ++shrinkticks;
        }
    });
    // Zoom falls by 0.6 a tick from 50 until 64 × zoom ≤ 0.85 × 1024 (zoom 13.6): 61 ticks,
    // then one more ends the shrink and starts the colour-out in blue.
    EXPECT_EQ(shrinkticks, 62);
    ontimer([&] {
        for (int i = 0; i < 16; ++i) {
            renderer->coloroutstep();
            stopall();
        }
    });
    EXPECT_EQ(renderer->overlaycolor(), 0xFF0000FFu);
    ontimer([&] {
        renderer->coloroutstep(); // full colour: on to the character black-out
        stopall();
    });
    EXPECT_EQ(renderer->closingmode(), 2);
    EXPECT_EQ(renderer->overlaycolor(), 0x00000000u);
    ontimer([&] {
        for (int i = 0; i < 17; ++i) {
            renderer->charblackoutstep();
            stopall();
        }
    });
    EXPECT_EQ(closetimers, 1);
    EXPECT_EQ(renderer->colors().background, 0xFFFFFFFFu);
    ontimer([&] { renderer->closetimerfired(false); }); // a chain run from the menu ends
    EXPECT_EQ(renderer->closingmode(), 0);
    EXPECT_FALSE(renderer->overlay());
    EXPECT_EQ(renderer->colors().background, 0xFF000000u);
}
