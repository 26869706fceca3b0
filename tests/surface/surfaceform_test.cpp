/*
 * Tests the surface form as a real shown Qt window: a right press opens its popup menu even after
 * a completed transfer, the embedded OpenGL scene tracks the form's size and forwards presses and
 * keyboard nudges to it, and the form publishes its handle and keeps geometry, lock and settings
 * in one profile. Each test points the application directory at a per-process temporary folder
 * with a "profile" subfolder before building the form. The form lives in an inner block, so its
 * destructor runs and saves while that folder is still set. The directory is reset and the folder
 * removed only after that.
 */
#include "surface/surfaceform.h"

#include "surface/surfacemessages.h"

#include "platform/applicationdirectory.h"
#include "platform/messages.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Runs during static initialisation, before any test, so every named object the form creates lives
// in a namespace tied to this process id, and parallel or leftover runs do not collide.
const bool isolated = [] {
    ::setenv(platform::namespacevariable, ("surfaceform-" + std::to_string(::getpid())).c_str(), 1);
    return true;
}();

// Qt allows one QApplication per process, and widgets need it, so it is built on first call and
// kept. argc and argv are static because QApplication keeps referring to them after construction.
QApplication& application() {
    static int argc = 1;
    static char name[] = "surfaceform_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

} // namespace

TEST(Tsurfaceform, ARightPressOpensTheMenuAlsoRightAfterATransfer) {
    application();
    const auto folder =
        std::filesystem::temp_directory_path() / ("surfaceform_test" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "profile");
    // Must be set before the form exists, because the form reads its profile from this folder's
    // "profile" subfolder on construction and writes it on destruction.
    platform::setapplicationdirectory(folder);
    {
        Tsurfaceform form;
        form.resize(320, 240);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // A complete transfer starts the break shot and switches the automatic popup off.
        form.receiver().ontransfercomplete();
        // Lets whatever the transfer queued run first, so the press below meets the form in its
        // after-transfer state.
        QCoreApplication::processEvents();
        QTest::mousePress(&form, Qt::RightButton, {}, QPoint(40, 40));
        // The menu is checked by polling for up to 2000 ms rather than at once, since it need not
        // be visible the moment the press returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.popupmenu().isVisible(); }, 2000));
        // Closed before the left press, so that press reaches the form and a still-visible menu
        // cannot be mistaken for one it opened.
        form.popupmenu().close();
        QTest::mouseRelease(&form, Qt::RightButton, {}, QPoint(40, 40));
        // The left button opens nothing.
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(40, 40));
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.popupmenu().isVisible());
    }
    // Reset only after the block, so the destructor's profile save lands in the temporary folder
    // that is removed next.
    platform::setapplicationdirectory({});
    std::filesystem::remove_all(folder);
}

// The device draws into an OpenGL window embedded in the form: it must cover the form, and
// what the user does on it (presses, the keyboard nudges) must reach the form.
TEST(Tsurfaceform, TheSceneCoversTheFormAndPassesPressesAndKeysToIt) {
    application();
    const auto folder =
        std::filesystem::temp_directory_path() / ("surfaceform_scene" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "profile");
    platform::setapplicationdirectory(folder);
    {
        Tsurfaceform form;
        form.setGeometry(20, 30, 320, 240);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.scene()));
        // The scene takes the form's full client size, 320 x 240 here.
        EXPECT_EQ(form.scene().size(), QSize(320, 240));
        EXPECT_EQ(form.scene().surfaceType(), QSurface::OpenGLSurface);
        form.resize(300, 200);
        // A resize of the form carries straight through to the scene, with no event pumping in
        // between.
        EXPECT_EQ(form.scene().size(), QSize(300, 200));

        QTest::mousePress(&form.scene(), Qt::RightButton, {}, QPoint(40, 40));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.popupmenu().isVisible(); }, 2000));
        form.popupmenu().close();
        QTest::mouseRelease(&form.scene(), Qt::RightButton, {}, QPoint(40, 40));

        // The starting position is taken after the menu is closed, so the two nudges below are
        // measured from the same point.
        const QPoint place = form.pos();
        QTest::keyClick(&form.scene(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Shift+Right moves the form 4 pixels to the right.
        EXPECT_EQ(form.pos(), place + QPoint(4, 0));
        QTest::keyClick(&form.scene(), Qt::Key_Down, Qt::AltModifier);
        // Alt+Down grows the height by one pixel, from 200 to 201, and leaves the position alone.
        EXPECT_EQ(form.size(), QSize(300, 201));
        form.setlockmove(true);
        QTest::keyClick(&form.scene(), Qt::Key_Left, Qt::ControlModifier);
        // With the move locked, Ctrl+Left changes nothing: the form stays 4 pixels right of where
        // it started.
        EXPECT_EQ(form.pos(), place + QPoint(4, 0));
    }
    platform::setapplicationdirectory({});
    std::filesystem::remove_all(folder);
}

// One publication and one profile, both the form's: the main program finds the viewer under
// "OrbelSurfaceHWnd", and the profile keeps the place, the lock and the viewer's own settings.
TEST(Tsurfaceform, ItPublishesItselfAndKeepsItsPlaceLockAndSettingsInOneProfile) {
    application();
    const auto folder =
        std::filesystem::temp_directory_path() / ("surfaceform_store" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "profile");
    platform::setapplicationdirectory(folder);
    {
        Tsurfaceform form;
        // While the form lives, it is the hook owner.
        EXPECT_EQ(tadvancedform::hookowner(), &form);
        EXPECT_EQ(platform::readpublishedhandle(viewerpublication), form.handle());
        EXPECT_EQ(platform::getwindowtext(form.handle()), "Vantora Orbel Surface");
        EXPECT_EQ(form.minimumSize(), QSize(16, 16));
        form.setGeometry(50, 60, 200, 100);
        form.setlockmove(true);
    }
    // -1 after the block means the destructor withdrew the publication.
    EXPECT_EQ(platform::readpublishedhandle(viewerpublication), -1);
    {
        tprofiler profile("profile_surfaceform");
        EXPECT_EQ(profile.readinteger("left", -1), 50);
        EXPECT_EQ(profile.readinteger("clientwidth", -1), 200);
        EXPECT_TRUE(profile.readbool("lockmove", false));
        // fps was never set here, yet 30 is stored: the profile gets the default value too.
        EXPECT_EQ(profile.readinteger("fps", -1), 30);
    }
    {
        Tsurfaceform form;
        // A second form restores the lock and the 200 x 100 size from the profile the first one
        // wrote.
        EXPECT_TRUE(form.lockmove());
        EXPECT_EQ(form.size(), QSize(200, 100));
    }
    platform::setapplicationdirectory({});
    std::filesystem::remove_all(folder);
}
