/*
 * Tests tadvancedform under a running window manager. A sample form with design-time bounds checks
 * several things: bounds and the move lock persist through profile files in the scratch folder,
 * and damaged or off-screen profiles fall back or are pulled onto the screen. Keyboard nudges obey
 * the lock and the 16-pixel minimum, and moves from outside are undone while the form is locked.
 * The newest form holds the global hooks and the failure box, and the window-handle publication
 * can be read by a second process.
 */
#include "common/advancedform.h"

#include "tests/common/formtesting.h"
#include "tests/common/scratchdirectory.h"
#include "tests/common/windowmanager.h"
#include "tests/platform/peerprocess.h"

#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// An advanced form as a program's window would be: design-time bounds, then Loaded().
class tsampleform : public tadvancedform {
public:
    // The bounds are set before Loaded(), so a saved profile can replace them; without a profile
    // the form keeps (100, 120, 300, 40).
    explicit tsampleform(std::string name = "sampleform", std::string publication = {})
        : tadvancedform(std::move(name), std::move(publication)) {
        setGeometry(100, 120, 300, 40);
        Loaded();
    }
    // Saving in the destructor writes the profile that the next form of the same name reads back.
    ~tsampleform() override { SaveSettings(); }
    // These counters let tests see which form received the FormResize and ApplicationActivated
    // callbacks.
    int resizes = 0;
    int activations = 0;

protected:
    void FormResize() override { ++resizes; }
    void ApplicationActivated() override { ++activations; }
};

// Writes profile/profile_<name> under the scratch folder; an empty text still creates the file.
void writeprofile(const scratchdirectory& scratch, const std::string& name,
                  const std::string& text) {
    std::filesystem::create_directories(scratch / "profile");
    std::ofstream(scratch / "profile" / ("profile_" + name)) << text;
}

// pos() and size() are compared separately because, once the window manager adds a frame, pos() is
// the frame's corner while size() is the client area.
bool placed(const QWidget& form, QRect expected) {
    return form.pos() == expected.topLeft() && form.size() == expected.size();
}

class advancedform : public tmanagedformtest {};

} // namespace

TEST_F(advancedform, BoundsAndLockAreRememberedAcrossARestart) {
    {
        tsampleform form;
        EXPECT_EQ(form.geometry(), QRect(100, 120, 300, 40)); // the defaults without a profile
        EXPECT_GE(form.resizes, 1);
        form.show();
        form.move(210, 230);
        form.resize(333, 44);
        // A shown window's move and resize pass through the window manager and arrive
        // asynchronously, hence the wait.
        ASSERT_TRUE(processuntil([&] { return placed(form, {210, 230, 333, 44}); }));
        // The lock is set last, so the profile saved on destruction carries both the new bounds
        // and lockmove true.
        form.setlockmove(true);
    }
    // This form is made after the first one's destructor has saved, so it reads that profile.
    tsampleform again;
    EXPECT_EQ(again.pos(), QPoint(210, 230));
    EXPECT_EQ(again.size(), QSize(333, 44));
    EXPECT_TRUE(again.lockmove());
}

TEST_F(advancedform, DamagedProfilesReadAsTheDefaultsAndStrayWindowsComeBack) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A profile whose numbers cannot be parsed or are out of range falls back entirely to the
    // defaults. An unparsable lockmove only leaves the lock off and keeps the bounds. Off-screen
    // places are clamped: on a screen 1920 wide, right() is 1919, so left 5000 becomes 1920 - 200
    // = 1720.
    struct row {
        const char* profile;
        QRect expected;
    } rows[] = {
        {"", {100, 120, 300, 40}},
        {"left,abc\r\ntop,\r\nclientwidth,-5\r\nclientheight,99999999999\r\n", {100, 120, 300, 40}},
        {"left,40000\r\ntop,-2000000000\r\nclientwidth,8\r\n", {100, 120, 300, 40}},
        {"left,50\r\ntop,60\r\nclientwidth,200\r\nclientheight,30\r\nlockmove,x\r\n",
         {50, 60, 200, 30}},
        // Left on a screen that is gone: put back at the nearest edge of the one there is.
        {"left,5000\r\ntop,60\r\nclientwidth,200\r\nclientheight,30\r\n",
         {screen.right() + 1 - 200, 60, 200, 30}},
        {"left,-900\r\ntop,-700\r\nclientwidth,200\r\nclientheight,30\r\n", {0, 0, 200, 30}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.profile);
        // The same profile is rewritten on each pass, replacing whatever the previous form saved
        // on destruction.
        writeprofile(scratch, "sampleform", r.profile);
        tsampleform form;
        EXPECT_EQ(form.geometry(), r.expected);
        EXPECT_FALSE(form.lockmove());
    }
}

TEST_F(advancedform, KeysNudgeThePlaceAndTheSize) {
    // Control moves the window, Alt resizes it, and both together do both. Shift makes the step 4
    // instead of 1. A plain arrow, or another key, changes nothing.
    struct row {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QRect change; // added to x, y, width, height
    } rows[] = {
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, {4, 0, 0, 0}},
        {Qt::Key_Left, Qt::ControlModifier, {-1, 0, 0, 0}},
        {Qt::Key_Up, Qt::ControlModifier, {0, -1, 0, 0}},
        {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, {0, 4, 0, 0}},
        {Qt::Key_Up, Qt::AltModifier, {0, 0, 0, -1}},
        {Qt::Key_Down, Qt::AltModifier, {0, 0, 0, 1}},
        {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, {0, 0, -4, 0}},
        {Qt::Key_Right, Qt::AltModifier, {0, 0, 1, 0}},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, {1, 0, 1, 0}},
        {Qt::Key_Right, Qt::NoModifier, {0, 0, 0, 0}},
        {Qt::Key_A, Qt::ControlModifier, {0, 0, 0, 0}},
    };
    tsampleform form;
    form.setWindowFlag(Qt::FramelessWindowHint);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const row& r : rows) {
        SCOPED_TRACE(QTest::toString(r.key));
        // before is read afresh on each pass, so each row's change is relative to where the
        // previous row left the form.
        const QRect before(form.pos(), form.size());
        const QRect after(before.x() + r.change.x(), before.y() + r.change.y(),
                          before.width() + r.change.width(), before.height() + r.change.height());
        QTest::keyClick(&form, r.key, r.modifiers);
        EXPECT_TRUE(processuntil([&] { return placed(form, after); }));
        // Once the change is seen, the test waits a further 100 ms and checks again, so a window
        // manager that reverts or repeats the change still fails the row.
        processfor(100ms); // the window manager has its say too
        EXPECT_TRUE(placed(form, after)) << form.x() << ',' << form.y();
    }
    const QRect held(form.pos(), form.size());
    // While the form is locked, both a move key and a size key are ignored.
    form.setlockmove(true);
    QTest::keyClick(&form, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_Down, Qt::AltModifier);
    processfor(200ms);
    EXPECT_TRUE(placed(form, held));
    // The minimum size is 16 x 16, also for the keyboard.
    form.setlockmove(false);
    // From 17 wide, Shift+Alt+Left would take 4 away and reach 13, but the minimum holds the width
    // at 16. A resize(5, 5) from code is clamped the same way.
    form.resize(17, 17);
    processuntil([&] { return form.size() == QSize(17, 17); });
    QTest::keyClick(&form, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    processfor(100ms);
    EXPECT_EQ(form.size(), QSize(16, 17));
    form.resize(5, 5);
    EXPECT_EQ(form.size(), QSize(16, 16));
}

TEST_F(advancedform, ALockedWindowIsPutBackAfterMovesItDidNotMake) {
    tsampleform form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // This lets the window manager finish placing the window before the held bounds are captured.
    processfor(300ms);
    const QRect held(form.pos(), form.size());
    form.setlockmove(true);
    const auto window = form.winId();
    // The xprobe requests come from outside the program, as another client's would; while the form
    // is locked it must end up back at held.
    xprobe::requestmove(window, held.x() + 150, held.y() + 90);
    processfor(500ms);
    EXPECT_TRUE(placed(form, held)) << form.x() << ',' << form.y();
    xprobe::configurewindow(window, 400, 300, 500, 200);
    processfor(500ms);
    EXPECT_TRUE(placed(form, held)) << form.x() << ',' << form.y() << ' ' << form.width();
    // A drag of the title bar, as the user makes it.
    const QRect frame = form.frameGeometry();
    // Halfway between the frame top and the client top lies in the title bar; the next assertion
    // rejects a frame that has none.
    const QPoint grip(frame.x() + 40, (frame.y() + form.geometry().y()) / 2);
    ASSERT_GT(form.geometry().y(), frame.y()) << "the window manager gave no title bar";
    ASSERT_TRUE(xprobe::drag(grip.x(), grip.y(), grip.x() + 120, grip.y() + 80));
    processfor(500ms);
    EXPECT_TRUE(placed(form, held)) << form.x() << ',' << form.y();
    // The program itself may still place a locked window.
    form.move(held.x() + 10, held.y());
    processfor(300ms);
    EXPECT_EQ(form.pos(), QPoint(held.x() + 10, held.y()));
    // Unlocked, the same requests are the user's to make.
    form.setlockmove(false);
    const QPoint grip2(grip.x() + 10, grip.y());
    ASSERT_TRUE(xprobe::drag(grip2.x(), grip2.y(), grip2.x() + 120, grip2.y() + 80));
    // The drag shifts the window by (120, 80) from where the program move left it, so the form
    // lands at held + (130, 80).
    EXPECT_TRUE(processuntil([&] { return form.pos() == QPoint(held.x() + 130, held.y() + 80); }))
        << form.x() << ',' << form.y();
    const QPoint dragged = form.pos();
    xprobe::requestmove(window, 500, 400);
    // Unlocked, an outside move request is obeyed; the test only checks that the form left the
    // dragged place.
    EXPECT_TRUE(processuntil([&] { return form.pos() != dragged; }));
}

TEST_F(advancedform, TheLatestFormHoldsTheHooksUntilAnyFormGoes) {
    auto first = std::make_unique<tsampleform>("firstform");
    // Each new form takes the hooks, so only the latest one counts activations.
    EXPECT_EQ(tadvancedform::hookowner(), first.get());
    auto second = std::make_unique<tsampleform>("secondform");
    EXPECT_EQ(tadvancedform::hookowner(), second.get());
    emit formapplication().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(first->activations, 0);
    EXPECT_EQ(second->activations, 1);

    // The failure box names the component, with the application's title.
    QString caption, text;
    // The failure box is modal and would block handlefailure. This zero-delay timer runs inside
    // the box's event loop, waits for the box, reads its caption and text, and closes it.
    QTimer::singleShot(0, [&] {
        processuntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    EXPECT_TRUE(tadvancedform::handlefailure("wallpapercontroler"));
    EXPECT_EQ(caption, QStringLiteral("例外 - Exception in 'Vantora Panorel'"));
    EXPECT_EQ(text, QStringLiteral("'Vantora Panorel' 所有のオブジェクト 'wallpapercontroler' "
                                   "で例外が発生しました。"));

    std::string handled;
    // No timer answers a box after this point, so the handler must take the failure in its place.
    tadvancedform::setfailurehandler([&](const std::string& name) { handled = name; });
    EXPECT_TRUE(tadvancedform::handlefailure("unlha32"));
    EXPECT_EQ(handled, "unlha32");

    // Destroying the newest form releases the hooks altogether rather than passing them back to
    // the first form. After that, handlefailure answers false and no further activation is
    // counted.
    second.reset();
    EXPECT_EQ(tadvancedform::hookowner(), nullptr);
    EXPECT_FALSE(tadvancedform::handlefailure("x"));
    emit formapplication().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(first->activations, 0);
}

TEST_F(advancedform, ThePublicationIsReadableFromAnotherProcess) {
    std::int64_t handle = 0;
    {
        tsampleform form("mainform", "Panorel");
        handle = form.handle();
        ASSERT_GT(handle, 0);
        // The peer reads the publication under "Panorel" plus "HWnd" and prints the handle it
        // found.
        tpeerprocess peer({"Panorel"}, PANOREL_BINARY_DIR "/bin/formspeer");
        EXPECT_EQ(peer.expect("handle"), "handle " + std::to_string(handle));
    }
    // Once the form is gone, the publication reads as -1.
    tpeerprocess peer({"Panorel"}, PANOREL_BINARY_DIR "/bin/formspeer");
    EXPECT_EQ(peer.expect("handle"), "handle -1");
}
