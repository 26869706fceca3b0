// The viewer's two wizards over a real renderer on a real OpenGL device: every choice is read
// back from the renderer's state and from the next frame drawn; through the viewer's menu the
// choices reach its profile when it closes.
#include "surface/appletwizard.h"
#include "surface/renderingwizard.h"
#include "surface/surfaceform.h"
#include "surface/surfacerenderer.h"
#include "surface/vexel.h"
#include "tests/app/wizarddriver.h"
#include "tests/surface/viewerdevice.h"

#include "common/profiler.h"
#include "platform/applicationdirectory.h"
#include "platform/runtimedirectory.h"
#include "platform/timerex.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets the platform's namespace variable for this process during static initialisation, so it is
// in place before the first test runs; the pid in the value keeps it apart from other runs, and
// the final 1 overwrites any inherited value.
const bool isolated = [] {
    ::setenv(platform::namespacevariable, ("viewerwizards-" + std::to_string(::getpid())).c_str(),
             1);
    return true;
}();

// Builds one QApplication on the first call and keeps it until the program exits; argc and argv
// are static because Qt requires them to stay valid for as long as the application lives.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_viewerwizards";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// A viewer scene on a 640 × 480 work area with its timers stopped, and a scratch application
// folder for the profiles.
class viewerwizards : public testing::Test {
protected:
    // The application must exist before any window or widget is made. The scratch folder is wiped
    // and rebuilt each time, so profiles written by one test never reach the next. Pointing the
    // application directory at it sends every profile the wizards load or save into that folder.
    void SetUp() override {
        application();
        folder = fs::temp_directory_path() / ("viewerwizards-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "profile");
        platform::setapplicationdirectory(folder);
        openviewerdevice(window, device, 640, 480);
        settings.shadowing = false;
        // The renderer works on the fixture's settings and slotbitmaps, which the tests later
        // change and check. Both are declared before renderer, so they are destroyed after it.
        renderer = std::make_unique<tsurfacerenderer>(*device, settings, slotbitmaps);
        // The desktop colour is given in 0x00BBGGRR order, so the desktop background method shows
        // it as 0xFF996633, as the backcolorcombo choice checks.
        renderer->ondesktopcolor = [] { return 0x00336699; };
        renderer->create(640, 480);
        renderer->setup();
    }
    // Everything is torn down in reverse order of dependence: the renderer before the device it
    // draws on, and the device before its window. The application directory is cleared before its
    // folder is deleted.
    void TearDown() override {
        renderer.reset();
        device.reset();
        window.reset();
        platform::setapplicationdirectory({});
        fs::remove_all(folder);
    }
    // Slot 0 holds a picture of one colour per quarter, so that any turn of the surface shows.
    void picture() {
        // Both slots get the work-area size; picture bytes are only copied into slot 0.
        slotbitmaps.resize(0, sizeword(640, 480));
        slotbitmaps.resize(1, sizeword(640, 480));
        const std::size_t stride = tsurfaceslot::strideof(640);
        // Each row holds 3-byte pixels (x * 3), and rows are strideof(640) apart.
        std::vector<std::uint8_t> bytes(stride * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                std::uint8_t* p = bytes.data() + stride * y + x * 3;
                // The first byte splits left from right and the second splits top from bottom, so
                // every quarter differs from its neighbours; the third byte is a diagonal ramp.
                p[0] = x < 320 ? 200 : 40;
                p[1] = y < 240 ? 180 : 60;
                p[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
            }
        slotbitmaps.copy(0, bytes);
        // The renderer only sees the new bytes once its texture has been updated from the slots.
        renderer->updatetexture();
    }
    QImage frame() {
        // The frame is drawn on the timer thread, as the viewer does, and the device's back buffer
        // is read back once that work has run.
        platform::runontimerthread([this] { renderer->renderframe(); });
        return device->readback();
    }
    template <class F> void ontimer(F work) { platform::runontimerthread(work); }

    fs::path folder;
    std::unique_ptr<QWindow> window;
    std::unique_ptr<TVexel> device;
    tsurfacesettings settings;
    tsurfaceslots slotbitmaps;
    std::unique_ptr<tsurfacerenderer> renderer;
};

QComboBox* combo(const QWidget& wizard, const char* name) {
    return child<QComboBox>(wizard, name);
}

// A wizard remembers its page when it is destroyed and reopens on it; the first block of this test
// sets a page on each form and lets both go out of scope.
TEST_F(viewerwizards, BothOpenOnTheirLastPageWithTheirLabels) {
    {
        Trenderingpropertywizardform rendering(*renderer, settings);
        EXPECT_EQ(rendering.windowTitle(),
                  "レンダリングプロパティウィザード - Rendering Propety Wizard");
        EXPECT_EQ(rendering.pagecount(), 5);
        EXPECT_EQ(rendering.pagelabel()->text(), "Rendering: 1/4"); // nothing stored: page 1
        EXPECT_EQ(rendering.pagelist()->currentText(), "フレームレート");
        rendering.setpage(3);
        Tappletpropertywizardform applet(*renderer, settings);
        EXPECT_EQ(applet.pagelabel()->text(), "Applet: 1/1");
        EXPECT_FALSE(applet.nextbutton()->isEnabled());
        EXPECT_TRUE(applet.backbutton()->isEnabled());
        applet.setpage(0);
    }
    EXPECT_EQ(Trenderingpropertywizardform(*renderer, settings).currentpage(), 3);
    EXPECT_EQ(Tappletpropertywizardform(*renderer, settings).currentpage(), 0);
    // An out-of-range stored page (99) makes each wizard open on its last page: 4/4 for rendering,
    // and the only page for the applet.
    for (const char* store :
         {"profile_renderingpropertywizardform", "profile_appletpropertywizardform"}) {
        tprofiler profile(store);
        profile.writeinteger("lastpage", 99);
        profile.save();
    }
    EXPECT_EQ(Trenderingpropertywizardform(*renderer, settings).pagelabel()->text(),
              "Rendering: 4/4");
    EXPECT_EQ(Tappletpropertywizardform(*renderer, settings).pagelabel()->text(), "Applet: 1/1");
}

TEST_F(viewerwizards, TheBoxesShowTheLiveValuesOrNothingTheyDoNotOffer) {
    settings.fps = 25;
    settings.highspeedfps = 45;
    settings.xrollrate = 3;
    settings.yrollrate = 0;
    settings.zrollrate = 0.25;
    settings.wallpaperrenderingmode = 1;
    settings.sakuracount = 12;
    // Showing the wizard only reads settings. Values that no entry matches, such as an x roll of 3
    // or 12 petals, leave the box on index −1.
    Trenderingpropertywizardform rendering(*renderer, settings);
    EXPECT_EQ(combo(rendering, "fpscombo")->currentText(), "15");
    EXPECT_EQ(combo(rendering, "highspeedcombo")->currentText(), "60");
    EXPECT_EQ(combo(rendering, "xrollcombo")->currentIndex(), -1);
    EXPECT_EQ(combo(rendering, "yrollcombo")->currentText(), "無回転");
    EXPECT_EQ(combo(rendering, "zrollcombo")->currentText(), "0.25回転／分");
    EXPECT_EQ(combo(rendering, "motioncombo")->currentText(), "カーソルトレース");
    EXPECT_EQ(child<QStackedWidget>(rendering, "motionpages")->currentIndex(), 2);
    Tappletpropertywizardform applet(*renderer, settings);
    EXPECT_EQ(combo(applet, "sakuracountcombo")->currentIndex(), -1);
    EXPECT_EQ(Tappletpropertywizardform::petalsofindex(7), 32);
    // Nothing was written by showing.
    EXPECT_EQ(settings.fps, 25);
    EXPECT_EQ(settings.xrollrate, 3);
}

TEST_F(viewerwizards, EveryChoiceWritesTheViewersStateAtOnce) {
    struct tchoice {
        const char* combo;
        int index;
        std::function<bool()> live;
    };
    // Each entry selects one item and then checks the live state straight away. The order matters:
    // fps goes to 60 and then to 10, motion ends on index 1 (mode 2, page 1), and the background
    // returns to index 0 (black).
    const std::vector<tchoice> choices = {
        {"fpscombo", 4,
         [&] {
             // delayfor(60) = round(1000 / 60 × (1 − 60 × 0.003)) = round(13.67) = 14 ms, so the
             // timer's delay follows the new target.
             return settings.fps == 60 && renderer->target() == 60 &&
                    renderer->timer("timer").Delay() == 14;
         }},
        {"fpscombo", 0, [&] { return settings.fps == 10 && renderer->target() == 10; }},
        {"highspeedcombo", 0, [&] { return settings.highspeedfps == 30; }},
        {"motioncombo", 0, [&] { return settings.wallpaperrenderingmode == 0; }},
        {"motioncombo", 2, [&] { return settings.wallpaperrenderingmode == 1; }},
        {"motioncombo", 1, [&] { return settings.wallpaperrenderingmode == 2; }},
        {"xrollcombo", 7, [&] { return settings.xrollrate == 16; }},
        {"yrollcombo", 2, [&] { return settings.yrollrate == 0.5; }},
        {"zrollcombo", 0, [&] { return settings.zrollrate == 0; }},
        {"directioncombo", 1, [&] { return settings.wallpaperfreerolldirection == 1; }},
        {"reversecombo", 1, [&] { return settings.reversemode == 1; }},
        {"shadowingcombo", 1, [&] { return settings.shadowing; }},
        {"ryviuscombo", 1, [&] { return settings.ryviusmonitor; }},
        {"shadingcombo", 1, [&] { return settings.shading; }},
        {"noisecombo", 1, [&] { return settings.greennoise; }},
        {"wiredtexturecombo", 1, [&] { return settings.wiredtexture; }},
        {"wireframecombo", 1, [&] { return renderer->wireframe(); }},
        {"backcolorcombo", 1,
         [&] {
             // Method 1 takes the desktop colour 0x00336699 and reorders it to 0xFF996633.
             return settings.backcolormethod == 1 && renderer->colors().background == 0xFF996633u;
         }},
        {"backcolorcombo", 0, [&] { return renderer->colors().background == 0xFF000000u; }},
    };
    Trenderingpropertywizardform rendering(*renderer, settings);
    for (const tchoice& c : choices) {
        choose(combo(rendering, c.combo), c.index);
        EXPECT_TRUE(c.live()) << c.combo << " " << c.index;
    }
    // The free roll turns by the chosen rates, in the chosen direction.
    const float pitch = renderer->pitch(), yaw = renderer->yaw();
    // By this point the x and y rolls are 16 and 0.5, with direction 1. One step moves pitch and
    // yaw by those rates times 10 / 30000, and the sign is negative.
    ontimer([&] { renderer->executestep(); });
    EXPECT_NEAR(renderer->pitch() - pitch, -16.0 * 10 / 30000, 1e-6);
    EXPECT_NEAR(renderer->yaw() - yaw, -0.5 * 10 / 30000, 1e-6);
    EXPECT_EQ(child<QStackedWidget>(rendering, "motionpages")->currentIndex(), 1);

    Tappletpropertywizardform applet(*renderer, settings);
    choose(combo(applet, "sakuracountcombo"), 0);
    EXPECT_EQ(settings.sakuracount, 4);
    choose(combo(applet, "sakuracountcombo"), 4);
    EXPECT_EQ(settings.sakuracount, 64);
    choose(combo(applet, "sakuracombo"), 0);
    EXPECT_FALSE(settings.sakuraenabled);
}

TEST_F(viewerwizards, TheNextFrameFollowsTheCursorAndShowsOrHidesThePetals) {
    picture();
    int cx = 320, cy = 240;
    // The callback reads cx and cy by reference, so changing them moves the pointer for the next
    // executestep.
    renderer->oncursor = [&](int& x, int& y) {
        x = cx;
        y = cy;
    };
    Trenderingpropertywizardform rendering(*renderer, settings);
    choose(combo(rendering, "motioncombo"), 0);
    ontimer([&] { renderer->executestep(); });
    // Mode 0 draws the picture flat. That frame is the reference the cursor-trace frames are
    // compared against.
    const QImage flat = frame();

    // Cursor trace, with the dialog still open: the surface leans towards the pointer.
    choose(combo(rendering, "motioncombo"), 2);
    // Putting the pointer in the top-left corner must tilt both pitch and yaw negative.
    cx = cy = 0;
    ontimer([&] { renderer->executestep(); });
    EXPECT_LT(renderer->pitch(), 0);
    EXPECT_LT(renderer->yaw(), 0);
    const QImage topleft = frame();
    cx = 640;
    cy = 480;
    ontimer([&] { renderer->executestep(); });
    EXPECT_GT(renderer->pitch(), 0);
    const QImage bottomright = frame();
    EXPECT_NE(topleft, flat);
    EXPECT_NE(bottomright, topleft);
    cx = 320;
    cy = 240;
    ontimer([&] { renderer->executestep(); });
    // The frames are compared pixel by pixel, so the centred pointer must bring back exactly the
    // flat frame.
    EXPECT_EQ(frame(), flat); // pointer in the centre: flat again

    // Petals: a pink sheet over a black screen (white is the sheet's transparent colour).
    choose(combo(rendering, "motioncombo"), 0);
    // With the slot all black, any lit pixel can only come from the petals.
    std::vector<std::uint8_t> black(tsurfaceslot::strideof(640) * 480, 0);
    slotbitmaps.copy(0, black);
    renderer->updatetexture();
    QImage sheet(32, 40, QImage::Format_RGB888);
    sheet.fill(QColor(255, 160, 200));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // The pink sheet is encoded as a BMP in memory and passed as raw bytes along with its 32 × 40
    // size.
    sheet.save(&buffer, "BMP");
    ASSERT_TRUE(renderer->setsakurapicture(
        std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()), 32, 40));
    // Counts the non-black pixels, ignoring the top-left 64 × 32 corner.
    auto lit = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (x >= 64 || y >= 32) && (image.pixel(x, y) & 0xFFFFFF) != 0;
        return count;
    };
    Tappletpropertywizardform applet(*renderer, settings);
    choose(combo(applet, "sakuracombo"), 1);
    // The petals are advanced 300 steps before the frame is drawn.
    for (int i = 0; i < 300; ++i)
        ontimer([&] { renderer->sakurastep(); });
    EXPECT_GT(lit(frame()), 0);
    choose(combo(applet, "sakuracombo"), 0);
    EXPECT_EQ(lit(frame()), 0);
}

TEST_F(viewerwizards, TheMenuOpensThemAndTheViewerKeepsTheirChoices) {
    // The renderer is released first so the fixture's renderer and the form's renderer are not
    // both alive at once.
    renderer.reset(); // the form brings its own
    {
        Tsurfaceform form;
        form.resize(320, 240);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        bool rendering = false;
        // The handler runs on the next modal QDialog. The dynamic_cast skips any other dialog, and
        // the flag shows that the wizard really opened.
        whenmodal("QDialog", [&](QWidget* modal) {
            auto* wizard = dynamic_cast<Trenderingpropertywizardform*>(modal);
            if (!wizard)
                return;
            rendering = true;
            choose(combo(*wizard, "motioncombo"), 2);
            choose(combo(*wizard, "xrollcombo"), 5);
            choose(combo(*wizard, "noisecombo"), 1);
            wizard->closebutton()->click();
        });
        form.action("callrenderingpropertyrizardbutton")->trigger();
        EXPECT_TRUE(rendering);
        bool applet = false;
        whenmodal("QDialog", [&](QWidget* modal) {
            auto* wizard = dynamic_cast<Tappletpropertywizardform*>(modal);
            if (!wizard)
                return;
            applet = true;
            choose(combo(*wizard, "sakuracountcombo"), 1);
            choose(combo(*wizard, "sakuracombo"), 0);
            wizard->closebutton()->click();
        });
        // The KP1 action opens the applet wizard.
        form.action("KP1")->trigger();
        EXPECT_TRUE(applet);
    }
    // What the next start of the viewer reads.
    tsurfacesettings restarted;
    restarted.load(tprofiler("profile_surfaceform"));
    EXPECT_EQ(restarted.wallpaperrenderingmode, 1);
    EXPECT_EQ(restarted.xrollrate, 4);
    EXPECT_TRUE(restarted.greennoise);
    EXPECT_EQ(restarted.sakuracount, 8);
    EXPECT_FALSE(restarted.sakuraenabled);
}

TEST_F(viewerwizards, Screenshot) {
    if (shotfolder().empty())
        GTEST_SKIP() << "pictures only for scripts/screenshot-wizards.sh";
    // Hiding the scene's window keeps it out of the pictures.
    window->hide(); // the scene's window is not the viewer's: only the wizards are pictured
    {
        Trenderingpropertywizardform rendering(*renderer, settings);
        rendering.setpage(2);
        choose(combo(rendering, "motioncombo"), 1);
        screenshot(rendering, "renderingwizard");
    }
    QTest::qWait(200);
    Tappletpropertywizardform applet(*renderer, settings);
    applet.setpage(1);
    screenshot(applet, "appletwizard");
}

} // namespace
