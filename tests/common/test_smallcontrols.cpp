/*
 * Exercises the small widgets and dialogs one at a time: the folder browser, the colour swatch,
 * the colour dialog with stored custom colours, the bevelled paint box, the separator bar's drag
 * band, the one-level tree and the about box. Modal dialogs are answered by whenopen. It queues a
 * callback that waits until the dialog is the active modal widget and then acts on it, which lets
 * each Execute call return. Painting is checked by grabbing a widget into an image and comparing
 * single pixels against the bevel and frame colours.
 */
#include "common/colordialogex.h"
#include "common/colorpalettebutton.h"
#include "common/opendirectorydialog.h"
#include "common/paintboxex.h"
#include "common/separater.h"
#include "common/simpletreeview.h"
#include "common/versiondialogs.h"

#include "tests/common/formtesting.h"
#include "tests/common/scratchdirectory.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Runs `answer` on the next modal dialog once it is open (as a user at the keyboard would).
template <class T> void whenopen(std::function<void(T&)> answer) {
    // A zero-delay timer first fires inside the modal loop that Execute starts. processuntil then
    // spins until a dialog of type T is the active modal widget. If none of that type appears,
    // qobject_cast yields null and answer is never called, which leaves the test waiting in
    // Execute.
    QTimer::singleShot(0, [answer] {
        processuntil([] { return qobject_cast<T*>(QApplication::activeModalWidget()); });
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
            answer(*dialog);
    });
}

// Renders the widget into a pixmap and returns one ARGB pixel, so the widget does not need to be
// on screen.
QRgb pixelof(QWidget& widget, int x, int y) {
    return widget.grab().toImage().pixel(x, y);
}

// Opaque ARGB values, matching what QImage::pixel returns for the grabbed images.
constexpr QRgb grey = 0xFF808080, white = 0xFFFFFFFF, black = 0xFF000000, silver = 0xFFC0C0C0;

class smallcontrols : public ::testing::Test {
protected:
    void SetUp() override { formapplication(); }
    // A fresh directory for each test, where the profile folder and the stored custom colours go.
    scratchdirectory scratch;
};

} // namespace

TEST_F(smallcontrols, TheFolderBrowserGivesTheWholePathOrNothing) {
    // A path longer than the 256 characters the browser once held must come back whole.
    std::filesystem::path deep = scratch.path();
    // Appends one folder name at a time until the path passes 300 characters, beyond the 256
    // mentioned above.
    while (deep.string().size() < 300)
        deep /= "写真フォルダ-pictures";
    std::filesystem::create_directories(deep);

    topendirectorydialog browser;
    browser.Title = "壁紙のディレクトリを選んでください";
    whenopen<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(browser.Title));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        dialog.setDirectory(QString::fromStdString(deep.string()));
        static_cast<QDialog&>(dialog).accept(); // the OK button
    });
    ASSERT_TRUE(browser.Execute());
    EXPECT_EQ(browser.path(), deep.string());
    // displayname is expected to be just the last path component.
    EXPECT_EQ(browser.displayname(), "写真フォルダ-pictures");

    whenopen<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(browser.Execute());
    // A cancelled browse clears both the path and the name instead of keeping the previous result.
    EXPECT_EQ(browser.path(), "");
    EXPECT_EQ(browser.displayname(), "");
}

TEST_F(smallcontrols, TheSwatchShowsItsStateAndOpensOnSpace) {
    QWidget window;
    window.resize(100, 60);
    tcolorpalettebutton swatch(&window);
    QLineEdit other(&window);
    other.move(40, 0);
    // The colour value keeps red in the low byte, so 0x0000FF shows as ARGB 0xFFFF0000.
    swatch.setColor(0x0000FF); // red as a colour value
    int clicks = 0, opens = 0;
    swatch.OnClick = [&] { ++clicks; };
    swatch.OnDblClick = [&] { ++opens; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other.setFocus();
    // The swatch is expected to size itself to 20 by 20 pixels.
    ASSERT_EQ(swatch.size(), QSize(20, 20));

    // Not focused: the colour in a sunken bevel.
    EXPECT_EQ(pixelof(swatch, 10, 10), 0xFFFF0000);
    // Sunken bevel: the top and left edges are grey and the bottom and right edges white. At the
    // corners, (18,0) is still grey while (19,0) belongs to the white right edge, and (0,19) is
    // grey while (1,19) is white.
    EXPECT_EQ(pixelof(swatch, 0, 0), grey);
    EXPECT_EQ(pixelof(swatch, 0, 19), grey);
    EXPECT_EQ(pixelof(swatch, 18, 0), grey);
    EXPECT_EQ(pixelof(swatch, 19, 0), white);
    EXPECT_EQ(pixelof(swatch, 1, 19), white);
    EXPECT_EQ(pixelof(swatch, 19, 19), white);

    // A click focuses it: framed in black.
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(swatch.hasFocus());
    EXPECT_EQ(clicks, 1);
    // With focus, the bevel is replaced by a black frame, while the inside keeps the colour.
    EXPECT_EQ(pixelof(swatch, 0, 0), black);
    EXPECT_EQ(pixelof(swatch, 19, 19), black);
    EXPECT_EQ(pixelof(swatch, 10, 10), 0xFFFF0000);
    // Space is expected to fire OnDblClick, the same handler as a double click.
    QTest::keyClick(&swatch, Qt::Key_Space);
    EXPECT_EQ(opens, 1);
    QTest::mouseDClick(&swatch, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(opens, 2);

    swatch.setEnabled(false);
    // When disabled, the inside is drawn silver instead of the colour, and the bevel stays.
    EXPECT_EQ(pixelof(swatch, 10, 10), silver);
    EXPECT_EQ(pixelof(swatch, 0, 0), grey);
}

TEST_F(smallcontrols, TheColourDialogKeepsItsCustomColoursAcrossRuns) {
    {
        tcolordialogex dialog("wppwcolordialog");
        // Constructing the dialog already creates the profile folder.
        EXPECT_TRUE(std::filesystem::is_directory(scratch / "profile"));
        EXPECT_TRUE(dialog.CustomColors.empty());
        dialog.Color = 0x00FF00;
        whenopen<QColorDialog>([](QColorDialog& box) {
            // Color 0x00FF00 has its green byte in the middle, so it opens as QColor(0, 255, 0).
            EXPECT_EQ(box.currentColor(), QColor(0, 255, 0));
            QColorDialog::setCustomColor(2, QColor(255, 0, 0)); // the user adds one
            box.setCurrentColor(QColor(0, 128, 255));
            box.accept();
        });
        ASSERT_TRUE(dialog.Execute());
        // QColor(0, 128, 255) becomes 0xFF8000: red 0 in the low byte, green 0x80, blue 0xFF in
        // the high byte.
        EXPECT_EQ(dialog.Color, 0xFF8000);
        ASSERT_EQ(dialog.CustomColors.size(), 16u);
        // Slot 2 gets letter C, counting slot 0 as A. QColor(255, 0, 0) is the value 0x0000FF,
        // written in hex without leading zeros as FF.
        EXPECT_EQ(dialog.CustomColors[2], "ColorC=FF");
    }
    tcolordialogex again("wppwcolordialog");
    ASSERT_EQ(again.CustomColors.size(), 16u);
    // The new instance reloads the stored list and is expected to push it into QColorDialog's
    // custom colours before opening.
    EXPECT_EQ(again.CustomColors[2], "ColorC=FF");
    whenopen<QColorDialog>([](QColorDialog& box) {
        EXPECT_EQ(QColorDialog::customColor(2), QColor(255, 0, 0));
        box.reject();
    });
    again.Color = 0x123456;
    EXPECT_FALSE(again.Execute());
    // A rejected dialog leaves Color as it was.
    EXPECT_EQ(again.Color, 0x123456);
}

TEST_F(smallcontrols, DamagedCustomColourListsAreSkipped) {
    std::filesystem::create_directories(scratch / "profile");
    // ColorA has non-hex digits, ColorZ names no slot, nonsense has no equals sign, and ColorB is
    // wider than 24 bits. Only ColorD is usable: 0x008000 has green 0x80, giving QColor(0, 128, 0)
    // in slot 3.
    std::ofstream(scratch / "profile" / "customcolors_eventcolordialog")
        << "ColorA=GG\r\nColorZ=FF\r\nnonsense\r\nColorB=1000000\r\nColorD=8000\r\n";
    tcolordialogex dialog("eventcolordialog");
    whenopen<QColorDialog>([](QColorDialog& box) {
        // The skipped entries are expected to leave their slots white.
        EXPECT_EQ(QColorDialog::customColor(0), QColor(Qt::white));
        EXPECT_EQ(QColorDialog::customColor(1), QColor(Qt::white));
        EXPECT_EQ(QColorDialog::customColor(3), QColor(0, 128, 0));
        box.reject();
    });
    dialog.Execute();
}

TEST_F(smallcontrols, ThePaintBoxBevelsWhatItsOwnerPaints) {
    tpaintboxex box;
    box.resize(30, 20);
    box.OnPaint = [](QPainter& painter) { painter.fillRect(0, 0, 30, 20, Qt::blue); };
    // The owner fills the whole box, and the bevel is drawn over the edges afterwards.
    EXPECT_EQ(pixelof(box, 15, 10), 0xFF0000FF);
    EXPECT_EQ(pixelof(box, 0, 0), grey);
    EXPECT_EQ(pixelof(box, 29, 19), white);
    box.setBeveling(false);
    // With beveling off, the owner's paint reaches the corner pixel.
    EXPECT_EQ(pixelof(box, 0, 0), 0xFF0000FF);
}

TEST_F(smallcontrols, TheSeparatorBandStopsAtTheMargins) {
    struct row {
        int kind;
        QPoint to;    // where the mouse goes, in the bar's coordinates
        int expected; // the band's position in the parent's
    } rows[] = {
        {0, {-1000, 5}, 2}, {0, {1000, 5}, 395}, {0, {30, 5}, 130},
        {1, {5, -1000}, 2}, {1, {5, 1000}, 195}, {1, {5, 20}, 70},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        QWidget parent;
        parent.resize(400, 200);
        // A white parent makes the band's inversion show as black.
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, Qt::white);
        parent.setPalette(palette);
        QWidget neighbour(&parent);
        neighbour.setGeometry(0, 0, 100, 50);
        tseparater bar(&parent);
        bar.setKind(r.kind);
        if (r.kind == 1)
            bar.resize(100, 2);
        bar.setReSizeCtrl(&neighbour);
        // setReSizeCtrl places the bar at the neighbour's right or bottom edge.
        EXPECT_EQ(r.kind == 0 ? bar.x() : bar.y(), r.kind == 0 ? 100 : 50);
        EXPECT_EQ(bar.cursor().shape(), r.kind == 0 ? Qt::SplitHCursor : Qt::SplitVCursor);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        int starts = 0, end = -1;
        bar.OnStartDrag = [&] { ++starts; };
        bar.OnEndDrag = [&](int p) { end = p; };

        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(0, 0));
        EXPECT_EQ(starts, 1);
        EXPECT_TRUE(bar.dragging());
        QTest::mouseMove(&bar, r.to);
        EXPECT_EQ(bar.bandposition(), r.expected);
        // The band inverts what lies under it: white turns black.
        const QPoint onband = r.kind == 0 ? QPoint(r.expected, 1) : QPoint(1, r.expected);
        EXPECT_EQ(parent.grab().toImage().pixel(onband), black);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, r.to);
        EXPECT_FALSE(bar.dragging());
        EXPECT_EQ(end, r.expected);
        // After release, the band is gone and the pixel under it is white again.
        EXPECT_EQ(parent.grab().toImage().pixel(onband), white);
    }
    // A control that goes is forgotten.
    QWidget parent;
    auto neighbour = std::make_unique<QWidget>(&parent);
    tseparater bar(&parent);
    bar.setReSizeCtrl(neighbour.get());
    EXPECT_EQ(bar.ReSizeCtrl(), neighbour.get());
    // Deleting the neighbour must clear ReSizeCtrl to null, so the bar never holds a dangling
    // pointer.
    neighbour.reset();
    EXPECT_EQ(bar.ReSizeCtrl(), nullptr);
}

TEST_F(smallcontrols, TheTreeKeepsOneLevelUnderItsRoot) {
    tsimpletreeview tree;
    tree.ParentImageIndex = 1;
    tree.ParentSelectedIndex = 2;
    EXPECT_EQ(tree.root(), nullptr);
    // Without a root item, addchild adds nothing and returns null.
    EXPECT_EQ(tree.addchild("lost", 0), nullptr);
    EXPECT_EQ(tree.findchild("lost"), nullptr);
    auto* root = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("/home/pictures")});
    EXPECT_EQ(tree.root(), root);
    // findchild searches only the root's direct children.
    EXPECT_EQ(tree.findchild("anything"), nullptr); // a root without children

    // An index of -1 takes ParentImageIndex and ParentSelectedIndex; any other index sets both the
    // image and the selected index to that value.
    QTreeWidgetItem* spring = tree.addchild("Spring", -1);
    QTreeWidgetItem* summer = tree.addchild("夏Summer", 5);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(tsimpletreeview::imageindex(*spring), 1);
    EXPECT_EQ(tsimpletreeview::selectedindex(*spring), 2);
    EXPECT_EQ(tsimpletreeview::imageindex(*summer), 5);
    EXPECT_EQ(tsimpletreeview::selectedindex(*summer), 5);
    tree.addchild("spring", 0);

    // Matching ignores case, also for the non-ASCII name, and the first of two equal names wins.
    EXPECT_EQ(tree.findchild("SPRING"), spring); // the first of equal names, case ignored
    EXPECT_EQ(tree.findchild("夏summer"), summer);
    EXPECT_EQ(tree.findchild("Autumn"), nullptr);

    std::vector<std::string> names{"stale"};
    // childrentolist replaces the vector's contents, so stale disappears.
    tree.childrentolist(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Spring", "夏Summer", "spring"}));
    tree.clearchildren();
    // clearchildren removes only the children and keeps the root.
    EXPECT_EQ(tree.root(), root);
    tree.childrentolist(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(smallcontrols, TheAboutBoxShowsTheIdentityAndClosesOnEnterOrEsc) {
    tversiondialogs about;
    about.ApplicationTitle = "Vantora Panorel OrbelR";
    about.ApplicationTitlee = "Panorel OrbelR";
    about.ProjectTitle = "Larkmoor OrbelR";
    about.VersionValue = "v7.1.1a.95-2000 phase 3";
    about.BuildDateValue = "Build on August 25, 2000 (Fri)";
    about.uniquecodelines = 17022;
    about.author = "panorel developers";
    // Each pass opens the box again and closes it with one key, so Return and Escape both have to
    // end Execute.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool seen = false;
        whenopen<QDialog>([&](QDialog& box) {
            seen = true;
            // The caption and the large title use ApplicationTitlee, while the memo starts with
            // ApplicationTitle.
            EXPECT_EQ(box.windowTitle(), QStringLiteral("About Panorel OrbelR"));
            EXPECT_EQ(box.size(), QSize(505, 281));
            auto* title = box.findChild<QLabel*>(QStringLiteral("titlelabel"));
            auto* project = box.findChild<QLabel*>(QStringLiteral("projectlabel"));
            auto* picture = box.findChild<QLabel*>(QStringLiteral("picture"));
            auto* memo = box.findChild<QPlainTextEdit*>(QStringLiteral("memo"));
            ASSERT_TRUE(title && project && picture && memo);
            EXPECT_EQ(title->text(), QStringLiteral("Panorel OrbelR"));
            EXPECT_EQ(title->width(), 137);
            EXPECT_EQ(title->font().pixelSize(), 16);
            EXPECT_EQ(project->text(), QStringLiteral("- Larkmoor OrbelR -"));
            EXPECT_EQ(picture->size(), QSize(64, 64));
            EXPECT_EQ(memo->size(), QSize(313, 217));
            EXPECT_TRUE(memo->isReadOnly());
            auto* staff = qobject_cast<QGroupBox*>(memo->parentWidget());
            ASSERT_NE(staff, nullptr);
            EXPECT_EQ(staff->title(), QStringLiteral("スタッフ"));
            // The memo lists the title, the version, the build line, the count followed by Lines
            // Unique Code. and the author, separated as shown and followed by a ---- line.
            EXPECT_TRUE(memo->toPlainText().startsWith(
                QStringLiteral("Vantora Panorel OrbelR\nv7.1.1a.95-2000 phase 3\n\n"
                               "Build on August 25, 2000 (Fri)\n17022 Lines Unique Code.\n\n"
                               "panorel developers\n\n----\n")));
            memo->setFocus();
            // The key is sent to the read-only memo, so the dialog has to close even when the memo
            // has focus.
            QTest::keyClick(memo, key);
        });
        about.Execute();
        EXPECT_TRUE(seen);
    }
}
