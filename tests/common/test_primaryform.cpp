#include "common/primaryform.h"
#include "common/versiondialogs.h"

#include "tests/common/formtesting.h"
#include "tests/common/scratchdirectory.h"
#include "tests/common/windowmanager.h"

#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Sets the about data, the popup menu and a fixed geometry before calling Loaded. The destructor's
// SaveSettings is what writes the profile file that the tests read after each block closes.
class tsampleprimaryform : public tprimaryform {
public:
    tsampleprimaryform() : tprimaryform("mainform", "Panorel") {
        about.ApplicationTitle = "Vantora Panorel";
        about.VersionValue = "v7.1.1a.95-2000 phase 3";
        menu.addAction(QStringLiteral("終了(&Q)..."));
        popupmenu = &menu;
        setGeometry(200, 100, 425, 30);
        Loaded();
    }
    ~tsampleprimaryform() override { SaveSettings(); }
    // Keeps the base behaviour first, then points versiondialogalias at this form's own about
    // data.
    void RecordBounds() override {
        tprimaryform::RecordBounds();
        versiondialogalias = &about;
    }
    // Counts calls instead of doing any first-run work, so a test can see how many times the base
    // class fired the hook.
    void FirstRun() override { ++firstruns; }

    tversiondialogs about;
    QMenu menu;
    // Starts at zero in every instance, so a second form reading 0 proves the hook was skipped for
    // it.
    int firstruns = 0;
};

// Reads the window's _NET_WM_STATE atom names back from the X server. This is the window manager's
// view, not Qt's, so callers poll it through processuntil after each change.
bool hasstate(const QWidget& form, const std::string& name) {
    const std::vector<std::string> states = xprobe::netwmstate(form.winId());
    return std::find(states.begin(), states.end(), name) != states.end();
}

// Reads the whole profile_mainform file as one string. A missing file gives an empty string, so
// the find checks fail instead of throwing.
std::string profiletext(const scratchdirectory& scratch) {
    std::ifstream in(scratch / "profile" / "profile_mainform");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class primaryform : public tmanagedformtest {};

} // namespace

// The first form ends with both stayontop and taskbarvisible set to true, and its destructor
// stores them as stayontop,1 and taskbarvisible,1.
TEST_F(primaryform, StackingAndTaskbarStatesReachTheWindowManager) {
    {
        tsampleprimaryform form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Vantora Panorel"));
        EXPECT_EQ(form.tiptext(), "Vantora Panorel v7.1.1a.95-2000 phase 3");
        EXPECT_EQ(form.trayicon()->toolTip(), QString::fromStdString(form.tiptext()));
        EXPECT_FALSE(form.trayicon()->icon().isNull()); // the emblem stands in
        form.setstayontop(true);
        form.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Hidden from the taskbar by default, above the others on request.
        EXPECT_TRUE(processuntil([&] { return hasstate(form, "_NET_WM_STATE_ABOVE"); }));
        EXPECT_TRUE(hasstate(form, "_NET_WM_STATE_SKIP_TASKBAR"));

        form.setstayontop(false);
        form.settaskbarvisible(true);
        EXPECT_TRUE(processuntil([&] {
            return !hasstate(form, "_NET_WM_STATE_ABOVE") &&
                   !hasstate(form, "_NET_WM_STATE_SKIP_TASKBAR");
        }));
        // Stay-on-top is turned back on last, so the value saved at the end of the block is true.
        form.setstayontop(true);
        EXPECT_TRUE(processuntil([&] { return hasstate(form, "_NET_WM_STATE_ABOVE"); }));
    }
    // This runs after the block closes, so the destructor's SaveSettings has already written the
    // file.
    EXPECT_NE(profiletext(scratch).find("stayontop,1"), std::string::npos);
    EXPECT_NE(profiletext(scratch).find("taskbarvisible,1"), std::string::npos);

    // Both come back from the profile and hold across hiding to the notification area (the
    // window manager forgets the states of a withdrawn window) and showing again.
    ttraystandin tray;
    ASSERT_TRUE(processuntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    tsampleprimaryform again;
    EXPECT_TRUE(again.stayontop());
    EXPECT_TRUE(again.taskbarvisible());
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // Withdrawing unmaps the window, and the form must apply both states again when it is shown
    // later.
    again.setshown(false);
    EXPECT_TRUE(processuntil([&] { return !xprobe::ismapped(again.winId()); }));
    again.setshown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_TRUE(processuntil([&] { return hasstate(again, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_FALSE(hasstate(again, "_NET_WM_STATE_SKIP_TASKBAR"));
}

TEST_F(primaryform, WithoutANotificationAreaHidingMinimises) {
    // Waits until no tray is registered, so hiding has to fall back to minimising.
    ASSERT_TRUE(processuntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    {
        tsampleprimaryform form;
        form.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.setshown(false);
        // Iconified by the window manager: still on the taskbar, not withdrawn.
        EXPECT_TRUE(processuntil([&] { return hasstate(form, "_NET_WM_STATE_HIDDEN"); }));
        EXPECT_TRUE(form.isMinimized());
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.shown());
        // A plain hide() must not strand the user either.
        form.setshown(true);
        ASSERT_TRUE(processuntil([&] { return !form.isMinimized() && form.isVisible(); }));
        // A direct hide() is expected to end up minimised and still visible, never withdrawn.
        form.hide();
        EXPECT_TRUE(processuntil([&] { return form.isVisible() && form.isMinimized(); }));
        // Restored from the taskbar, it counts as shown; minimised again, as hidden.
        form.setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(processuntil([&] { return form.shown(); }));
        form.setshown(false);
        EXPECT_TRUE(processuntil([&] { return form.isMinimized(); }));
    }
    // The last setshown(false) stores visible,0, so the new instance's ShowAtStart is expected to
    // come up minimised, not hidden.
    EXPECT_NE(profiletext(scratch).find("visible,0"), std::string::npos);
    tsampleprimaryform again;
    again.ShowAtStart();
    EXPECT_TRUE(processuntil([&] { return again.isMinimized() && again.isVisible(); }));
}

TEST_F(primaryform, TheNotificationIconTogglesTheWindowAndOpensTheMenu) {
    ttraystandin tray;
    ASSERT_TRUE(processuntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    tsampleprimaryform form;
    form.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // While the window is on screen, the tray icon stays hidden; it is shown only while the window
    // is hidden.
    EXPECT_FALSE(form.trayicon()->isVisible());

    form.setshown(false);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.trayicon()->isVisible());

    // Emitting activated directly stands in for a click on the icon; a Trigger toggles the window.
    emit form.trayicon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(processuntil([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.trayicon()->isVisible());
    emit form.trayicon()->activated(QSystemTrayIcon::Trigger);
    // Hiding is checked without polling, so it is expected to take effect synchronously within the
    // slot.
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.trayicon()->isVisible());

    // Context is the right-click case and opens the popup menu that was set in the constructor.
    emit form.trayicon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(processuntil([&] { return form.menu.isVisible(); }));
    form.menu.close();

    // A disabled window (a modal dialog is open) takes no clicks.
    form.setEnabled(false);
    emit form.trayicon()->activated(QSystemTrayIcon::Trigger);
    emit form.trayicon()->activated(QSystemTrayIcon::Context);
    // Gives any queued reaction time to happen before checking that nothing did.
    processfor(100ms);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.menu.isVisible());
}

TEST_F(primaryform, StartingMinimisedLeavesOnlyTheIcon) {
    ttraystandin tray;
    ASSERT_TRUE(processuntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    tsampleprimaryform form;
    // Set before ShowAtStart, so the window is never shown and only the tray icon appears.
    form.startminimized = true;
    form.ShowAtStart();
    processfor(100ms);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.trayicon()->isVisible());
}

TEST_F(primaryform, TheFirstRunHookRunsOnce) {
    {
        tsampleprimaryform form;
        form.ShowAtStart();
        // The sample profile starts empty, so the first ShowAtStart fires the hook exactly once.
        EXPECT_EQ(form.firstruns, 1);
        EXPECT_TRUE(form.firstrunran());
        // Stored at once: a program that does not end cleanly does not run it again.
        EXPECT_NE(profiletext(scratch).find("firstboot,0"), std::string::npos);
    }
    tsampleprimaryform again;
    again.ShowAtStart();
    // The second form reads firstboot,0 from the profile and skips the hook.
    EXPECT_EQ(again.firstruns, 0);
    EXPECT_FALSE(again.firstrunran());
}

TEST_F(primaryform, TheHelpPageSitsBesideTheProgram) {
    tsampleprimaryform form;
    // The help page is looked up next to the program, under the scratch directory.
    EXPECT_EQ(form.helpfile(), scratch / "test_forms.html");
    QString caption;
    // A zero-delay timer first fires inside the event loop of the modal error box that showhelp
    // opens. There it records the caption and closes the box, which lets showhelp return.
    QTimer::singleShot(0, [&] {
        processuntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget* box = QApplication::activeModalWidget()) {
            caption = box->windowTitle();
            box->close();
        }
    });
    EXPECT_FALSE(form.showhelp());
    EXPECT_EQ(caption, QStringLiteral("失敗 - Failure"));
}
