#include "common/gaugepanel.h"
#include "common/rootbackgroundbitmap.h"
#include "common/transparentform.h"
#include "common/transparentprimaryform.h"

#include "platform/desktopcolor.h"
#include "platform/messages.h"

#include "tests/common/formtesting.h"
#include "tests/common/scratchdirectory.h"
#include "tests/common/windowmanager.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace {

// A wallpaper whose every pixel tells where it is: red = x, green = y, blue = x + y (mod 256),
// lightened by `shade` so that two wallpapers differ everywhere.
tbitmapex pattern(int width, int height, int shade = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x + shade) & 0xFF, (y + shade) & 0xFF, (x + y) & 0xFF));
    tbitmapex bitmap;
    bitmap.assign(image);
    return bitmap;
}

// True when `captured` shows `wallpaper` for the screen rectangle `place`, and the desktop
// colour where the wallpaper does not reach.
::testing::AssertionResult shows(const tbitmapex& captured, const tbitmapex& wallpaper,
                                 QRect place) {
    if (captured.width() != place.width() || captured.height() != place.height())
        return ::testing::AssertionFailure()
               << "size " << captured.width() << 'x' << captured.height();
    const QImage seen = captured.toimage();
    const QImage wall = wallpaper.toimage();
    const QRgb desktop = [] {
        const std::int32_t c = platform::desktopcolor();
        return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }();
    for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x) {
            const QPoint s = place.topLeft() + QPoint(x, y);
            const QRgb expected = wall.rect().contains(s) ? wall.pixel(s) : desktop;
            if (seen.pixel(x, y) != expected)
                return ::testing::AssertionFailure()
                       << "pixel " << x << ',' << y << " is " << std::hex << seen.pixel(x, y)
                       << " not " << expected;
        }
    return ::testing::AssertionSuccess();
}

class tsamplemainform : public ttransparentprimaryform {
public:
    tsamplemainform() : ttransparentprimaryform("mainform", "Panorel") {
        setGeometry(50, 60, 200, 30);
        Loaded();
    }
    ~tsamplemainform() override {
        destroying_ = true;
        SaveSettings();
    }
    int layouts = 0;

protected:
    void FormResize() override { ++layouts; }
};

class transparentforms : public tmanagedformtest {};

} // namespace

TEST_F(transparentforms, ThePublishedWallpaperIsWhatTheDesktopPaints) {
    const tbitmapex wallpaper = pattern(640, 480);
    ASSERT_TRUE(publishrootbackground(wallpaper));
    // Inside the picture, across its edge (the rest of the screen is the desktop colour), and
    // partly off the screen.
    for (QRect place : {QRect(10, 20, 100, 50), QRect(600, 450, 80, 60), QRect(-5, -5, 20, 20)})
        EXPECT_TRUE(shows(capturerootbackground(place), wallpaper, place)) << place.x();
    EXPECT_EQ(capturerootbackground(QRect(0, 0, 0, 10)).width(), tbitmapex().width());

    // A new wallpaper frees the pixmap of the one before, which outlived its publisher.
    const unsigned long first = xprobe::rootpixmapid();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(xprobe::pixmapexists(first));
    ASSERT_TRUE(publishrootbackground(pattern(64, 64, 7)));
    EXPECT_NE(xprobe::rootpixmapid(), first);
    EXPECT_FALSE(xprobe::pixmapexists(first));
}

TEST_F(transparentforms, APixmapThatCannotBeUsedReadsAsTheDesktopColour) {
    ASSERT_TRUE(publishrootbackground(pattern(640, 480)));
    const tbitmapex nothing = pattern(1, 1); // only its size matters: nothing of it is seen
    const QRect place(700, 500, 40, 30);     // away from that one pixel
    for (bool monochrome : {true, false}) {
        xprobe::trootproperty property(monochrome);
        EXPECT_TRUE(shows(capturerootbackground(place), nothing, place)) << monochrome;
    }
    EXPECT_TRUE(shows(capturerootbackground(place), nothing, place)); // no property at all
}

TEST_F(transparentforms, TheMainWindowSeesTheWallpaperBehindItWhereverItGoes) {
    tbitmapex wallpaper = pattern(640, 480);
    ASSERT_TRUE(publishrootbackground(wallpaper));
    tsamplemainform form;
    form.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.backdrop(), nullptr);
    EXPECT_TRUE(shows(*form.backdrop(), wallpaper, QRect(50, 60, 200, 30)));

    form.move(300, 400);
    ASSERT_TRUE(processuntil([&] { return form.pos() == QPoint(300, 400); }));
    EXPECT_TRUE(
        processuntil([&] { return shows(*form.backdrop(), wallpaper, QRect(300, 400, 200, 30)); }));

    // A new wallpaper is seen at once: the root's property change is the settings change.
    wallpaper = pattern(640, 480, 100);
    ASSERT_TRUE(publishrootbackground(wallpaper));
    EXPECT_TRUE(
        processuntil([&] { return shows(*form.backdrop(), wallpaper, QRect(300, 400, 200, 30)); }));

    // The viewer's messages: 1710 recaptures and lays the form out again, 1709 also brings it
    // forward, 1708 only brings it forward, 0x06A4 (the viewer is gone) redraws.
    processfor(300ms); // late moves and property changes settle
    struct row {
        std::uint32_t message;
        bool recaptured;
        int layouts;
    } rows[] = {{1710, true, 1}, {1709, true, 1}, {1708, false, 0}, {0x06A4, true, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        const int captures = form.capturecount(), layouts = form.layouts;
        ASSERT_TRUE(platform::postmessage(form.handle(), r.message));
        processfor(200ms);
        EXPECT_EQ(form.capturecount() > captures, r.recaptured);
        EXPECT_EQ(form.layouts - layouts, r.layouts);
    }
}

TEST_F(transparentforms, GaugePanelsAreRebuiltWithEachNewBackdrop) {
    ASSERT_TRUE(publishrootbackground(pattern(640, 480)));
    ttransparentform form("explorerform");
    form.setGeometry(40, 40, 300, 40);
    form.Loaded();
    tgaugepanel panel(&form, "panel");
    panel.setGeometry(4, 4, 200, 30);
    panel.Loaded();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(processuntil([&] { return form.backdrop() != nullptr; }));
    const int rebuilds = panel.rebuildcount();
    ASSERT_TRUE(publishrootbackground(pattern(640, 480, 50)));
    EXPECT_TRUE(processuntil([&] { return panel.rebuildcount() > rebuilds; }));
    EXPECT_TRUE(shows(*form.backdrop(), pattern(640, 480, 50), QRect(40, 40, 300, 40)));
    const int before = panel.rebuildcount();
    platform::broadcastmessage(ttransparentform::viewergone);
    EXPECT_TRUE(processuntil([&] { return panel.rebuildcount() > before; }));
}
