// The wallpaper property wizard on a real main window (viewer not started), driven with QTest:
// the record it stores, its menu commands, the preview compared pixel for pixel with a picture
// built through the bitmap library, "更新(&U)" reaching a viewer played by this process, and
// the full-screen wallpaper view.
#include "app/dialogs.h"
#include "app/mainform.h"
#include "app/unknownimage.h"
#include "app/wallpaperpropertywizard.h"
#include "app/wallpaperview.h"
#include "tests/app/mainformfixture.h"
#include "tests/app/wizarddriver.h"

#include "common/canvasex.h"
#include "common/colorpalettebutton.h"
#include "common/effects.h"
#include "common/gaugepanel.h"
#include "common/paintboxex.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"
#include "engine/wallpaperprofiler.h"
#include "platform/desktopcolor.h"
#include "platform/messageport.h"
#include "platform/messagewindow.h"
#include "platform/windowpublication.h"
#include "surface/surfacemessages.h"
#include "surface/surfacereceiver.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

// Declaring PrintTo inside Qt's namespace lets googletest find it by argument lookup, so a failed
// comparison of QString values prints the text in quotes instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
using namespace std::chrono_literals;

namespace {

// Fixed screen size given to the controller in SetUp, so fit zooms and the preview scale do not
// depend on the display the tests run on.
constexpr int screenw = 1024, screenh = 768;
// Both sides give nearly the same scale: 249/1024 ≈ 0.2432 across and 187/768 ≈ 0.2435 down, which
// expecteddesktop uses for sizes and origins.
constexpr int panelw = 249, panelh = 187; // round(768 / 1024 x 249)

// A picture of four coloured quarters, so that placement, rotation and effects all show.
void writequarters(const fs::path& file, int width, int height) {
    tbitmapex picture;
    picture.setbitcount(24);
    picture.setwidth(width);
    picture.setheight(height);
    {
        tcanvasex canvas(picture);
        // Each rectangle is width - w by height - h, so an odd size still reaches the right and
        // bottom edges; for 320 x 240, w = 160 and h = 120, giving four 160 x 120 quarters at
        // (0,0), (160,0), (0,120) and (160,120).
        const int w = width / 2, h = height / 2;
        // Colours use the low-byte-red order that expecteddesktop decodes, so the top-left quarter
        // is 0x0000FF, pure red, and the last, 0x00FFFF, is red plus green.
        const std::int32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
        for (int i = 0; i < 4; ++i) {
            canvas.brush = {colours[i], false};
            // i % 2 picks the column and i / 2 the row, filling top-left, top-right, bottom-left
            // and bottom-right in that order.
            canvas.fillrect(QRect((i % 2) * w, (i / 2) * h, width - w, height - h));
        }
    }
    // The canvas scope has already closed here, so the canvas is gone before the picture is
    // written to disk.
    picture.savetofile(file);
}

QImage rgb32(const QImage& image) {
    // QImage equality also compares formats, so every image is brought to RGB32 before two are
    // compared.
    return image.convertToFormat(QImage::Format_RGB32);
}

class wallpaperwizard : public testing::Test {
protected:
    void SetUp() override {
        // Message boxes are caught as "caption: text" strings in order instead of opening modal
        // windows, so tests can count and read the warnings.
        setmessageboxservice(
            [this](std::string_view text, std::string_view caption, tmessageboxicon) {
                boxes.push_back(std::string(caption) + ": " + std::string(text));
            });
        Tmainform::toptions options;
        // With the viewer not started, only the viewer process played by tviewerstandin answers
        // when the update button hands the wallpaper over.
        options.startviewer = false;
        form = std::make_unique<Tmainform>(options);
        form->controller().screenwidth = screenw;
        form->controller().screenheight = screenh;
        picture = world.pictures() / "sea.bmp";
        // A fresh 320 x 240 quarters picture is written for each test, so no test depends on an
        // earlier test's file.
        writequarters(picture, 320, 240);
    }
    // Clearing the hook matters because the lambda captures this, and a later call would otherwise
    // write into a destroyed fixture's vector.
    void TearDown() override { setmessageboxservice({}); }

    // Shows the picture as the current wallpaper and opens the wizard on it, live.
    std::unique_ptr<Twallpaperpropertywizardform> openlive() {
        // showfile makes the picture the current wallpaper, which gives live mode decoded material
        // for its preview.
        EXPECT_TRUE(form->showfile(picture.string(), ""));
        return open(picture.string(), true);
    }
    std::unique_ptr<Twallpaperpropertywizardform> open(const std::string& name, bool live) {
        // Live mode is set before the target is given, and the wizard works on the main window
        // passed in.
        auto wizard = std::make_unique<Twallpaperpropertywizardform>(*form);
        wizard->setlivemode(live);
        wizard->settarget(name);
        return wizard;
    }
    // The stored record of a name, as the next lookup finds it.
    twallpaperrecord record(const std::string& name) {
        // lookup makes the name's record current in the profiler, so this also changes what
        // current() returns for later code.
        form->profiler().lookup(name);
        return form->profiler().current();
    }

    tmainworld world;
    std::unique_ptr<Tmainform> form;
    fs::path picture;
    // Every caught message box, in the order shown.
    std::vector<std::string> boxes;
};

template <class T> T* in(Twallpaperpropertywizardform& wizard, const char* name) {
    return child<T>(wizard, name);
}

// Types into an editable field as a user does: select everything, then the new text.
void type(QWidget* field, const QString& text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(field);
    if (!edit)
        edit = static_cast<QComboBox*>(field)->lineEdit();
    edit->setFocus();
    // Selecting everything first makes the keys replace the old text. keyClicks sends one key at a
    // time, so typing "200" passes "2" and "20" through the wizard before "200".
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Runs `act` on the next modal window of class T that opens, from inside its own event loop.
template <class T> void whenopen(std::function<void(T*)> act) {
    // The timer runs inside the event loop of the modal window being waited for, since the call
    // that opens it blocks until it closes.
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
        auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
        // After ten seconds the timer stops even if no matching window appeared, so act never runs
        // and flags set by the caller stay false.
        if ((window && window->isVisible()) || std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            // The timer has no parent, so deleteLater is its only release.
            timer->deleteLater();
            if (window)
                act(window);
        }
    });
    timer->start();
}

void showactive(QWidget& window) {
    window.show();
    // A fatal assertion in a helper returns only from the helper, so the calling test goes on
    // after a failure here. Waiting for activation lets focus checks and key clicks reach the
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// ---------------------------------------------------------------------------------------------

TEST_F(wallpaperwizard, TextsOfTheFileNameLineAndTheFitZoom) {
    using W = Twallpaperpropertywizardform;
    EXPECT_EQ(W::withcommas(0), "0");
    EXPECT_EQ(W::withcommas(999), "999");
    EXPECT_EQ(W::withcommas(1000), "1,000");
    EXPECT_EQ(W::withcommas(1234567890), "1,234,567,890");
    // 1234567890 / 1024 = 1205632.7, shown truncated as 1,205,632 KB; 1234567890 / 8589934592 ≈
    // 0.144, shown as 14%.
    EXPECT_EQ(W::filenametext("/p/sea.bmp", 1234567890, 8589934592),
              "/p/sea.bmp / 1,205,632KB (14%) .");
    // A zero second size gives 0% here.
    EXPECT_EQ(W::filenametext("x", 0, 0), "x / 0KB (0%) .");

    // The zoom is the smaller of the two screen-to-picture ratios in percent, rounded, after a 90
    // or 270 turn swaps width and height: 2048 x 1024 turned 90 becomes 1024 x 2048, and
    // min(1024/1024, 768/2048) = 0.375 gives 38. 640 x 480 gives 160, so small pictures are
    // enlarged, and a zero width falls back to 100.
    struct row {
        int w, h, rotation, sw, sh, zoom;
    };
    for (const row& r : {row{2048, 1536, 0, 1024, 768, 50}, row{2048, 1536, 180, 1024, 768, 50},
                         // Turned upright, the picture's height stands against the screen's width.
                         row{2048, 1024, 90, 1024, 768, 38}, row{2048, 1024, 0, 1024, 768, 50},
                         row{1024, 2048, 270, 1024, 768, 50}, row{640, 480, 0, 1024, 768, 160},
                         row{0, 480, 0, 1024, 768, 100}})
        EXPECT_EQ(W::fitzoom(r.w, r.h, r.rotation, r.sw, r.sh), r.zoom)
            << r.w << "x" << r.h << " turned " << r.rotation;
}

TEST_F(wallpaperwizard, TheDefaultRecordAndAFileOpenWithTheirOwnFields) {
    // Fields follow the order listed in the preview test: tile, zoom, rotation, weight, x, y,
    // background, brightness, negative, interlace, filter, blur, noise, monochrome.
    form->profiler().writerecord(
        "default", "default",
        {false, 50, 90, 2, 3, 4, 0x123456, 80, true, true, 0x008000, 20, 10, true});
    {
        auto wizard = open("default", false);
        EXPECT_EQ(wizard->windowTitle(), "プロパティウィザード - WallpaperPropertyWizard");
        EXPECT_EQ(in<QLineEdit>(*wizard, "filenameedit")->text(),
                  "default / This is Virtual Wallpaper.");
        EXPECT_FALSE(in<QComboBox>(*wizard, "titlecbox")->isEnabled());
        EXPECT_EQ(in<QComboBox>(*wizard, "zoomcbox")->currentText(), "50");
        EXPECT_EQ(in<QComboBox>(*wizard, "RotateCBox")->currentText(), "90");
        // A false tile shows as "しない", and true negative and interlace as "する" and "あり"; 0x008000
        // is the filter shown as "緑".
        EXPECT_EQ(in<QComboBox>(*wizard, "tilecbox")->currentText(), "しない");
        EXPECT_EQ(in<QComboBox>(*wizard, "FavoriteCBox")->currentText(), "2");
        EXPECT_EQ(in<QLineEdit>(*wizard, "XOriginCBox")->text(), "3");
        EXPECT_EQ(in<QLineEdit>(*wizard, "YOriginCBox")->text(), "4");
        EXPECT_EQ(in<tcolorpalettebutton>(*wizard, "backcolorbutton")->Color(), 0x123456);
        EXPECT_EQ(in<QComboBox>(*wizard, "blightnesscbox")->currentText(), "80");
        EXPECT_EQ(in<QComboBox>(*wizard, "negacbox")->currentText(), "する");
        EXPECT_EQ(in<QComboBox>(*wizard, "interlacecbox")->currentText(), "あり");
        EXPECT_EQ(in<QComboBox>(*wizard, "colorfiltercbox")->currentText(), "緑");
        EXPECT_EQ(in<QComboBox>(*wizard, "blurcbox")->currentText(), "20");
        EXPECT_EQ(in<QComboBox>(*wizard, "rgbnoisecbox")->currentText(), "10");
        EXPECT_EQ(in<QComboBox>(*wizard, "monochromecbox")->currentText(), "モノクロ");
        // Nothing has been edited yet, so the update button starts disabled.
        EXPECT_FALSE(in<QPushButton>(*wizard, "NotifyButton")->isEnabled());
        // Opened on the property page, the focus goes to the zoom: the title is disabled.
        wizard->setpage(2);
        showactive(*wizard);
        EXPECT_EQ(QApplication::focusWidget(), in<QComboBox>(*wizard, "zoomcbox"));
    }
    // A file without a record of its own takes the default record with its own name as title;
    // rotations and filters outside the choices show as 0 and "なし".
    form->profiler().writerecord(
        picture.string(), "Sea",
        {true, 100, 45, 1, 0, 0, 0, 100, false, false, 0x123456, 0, 0, false});
    auto wizard = open(picture.string(), false);
    EXPECT_TRUE(in<QComboBox>(*wizard, "titlecbox")->isEnabled());
    EXPECT_TRUE(in<QLineEdit>(*wizard, "filenameedit")
                    ->text()
                    .startsWith(QString::fromStdString(picture.string() + " / ")));
    EXPECT_TRUE(in<QLineEdit>(*wizard, "filenameedit")->text().endsWith("%) ."));
    EXPECT_EQ(in<QComboBox>(*wizard, "titlecbox")->currentText(), "Sea");
    EXPECT_EQ(in<QComboBox>(*wizard, "RotateCBox")->currentText(), "0");
    EXPECT_EQ(in<QComboBox>(*wizard, "colorfiltercbox")->currentText(), "なし");
    wizard->setpage(2);
    showactive(*wizard);
    EXPECT_EQ(QApplication::focusWidget(), in<QComboBox>(*wizard, "titlecbox"));
    // The title's text is selected on focus, so the first key typed replaces it.
    EXPECT_TRUE(in<QComboBox>(*wizard, "titlecbox")->lineEdit()->hasSelectedText());
}

// What the user types is stored as the record reads it back, whichever way the dialog closes.
TEST_F(wallpaperwizard, TypedValuesAreStoredWithTheirDefaultsWhenCancelled) {
    // Each row names a control, the text typed into it, how to read the stored field back, and the
    // value expected there.
    struct row {
        const char* control;
        QString typed;
        std::function<std::int32_t(const twallpaperproperties&)> field;
        std::int32_t stored;
    };
    // Rejected input, whether not a number or outside what the wizard accepts, is stored as that
    // field's default: zoom 100, weight 1, origin 0, brightness 100, blur and noise 0.
    const std::vector<row> rows = {
        {"zoomcbox", "200", [](auto& p) { return p.zoom; }, 200},
        {"zoomcbox", "500", [](auto& p) { return p.zoom; }, 100},
        {"zoomcbox", "5", [](auto& p) { return p.zoom; }, 100},
        {"zoomcbox", "big", [](auto& p) { return p.zoom; }, 100},
        {"FavoriteCBox", "8", [](auto& p) { return p.weight; }, 8},
        {"FavoriteCBox", "0", [](auto& p) { return p.weight; }, 1},
        {"FavoriteCBox", "-3", [](auto& p) { return p.weight; }, 1},
        {"FavoriteCBox", "many", [](auto& p) { return p.weight; }, 1},
        {"XOriginCBox", "-40", [](auto& p) { return p.originx; }, -40},
        {"YOriginCBox", "top", [](auto& p) { return p.originy; }, 0},
        {"blightnesscbox", "30", [](auto& p) { return p.brightness; }, 30},
        {"blightnesscbox", "dark", [](auto& p) { return p.brightness; }, 100},
        {"blightnesscbox", "250", [](auto& p) { return p.brightness; }, 100},
        {"blurcbox", "40", [](auto& p) { return p.blur; }, 40},
        {"blurcbox", "x", [](auto& p) { return p.blur; }, 0},
        {"rgbnoisecbox", "20", [](auto& p) { return p.rgbnoise; }, 20},
        {"rgbnoisecbox", "90", [](auto& p) { return p.rgbnoise; }, 0},
    };
    for (const row& r : rows) {
        {
            // Each row opens a new wizard, so every value is stored by a wizard of its own and
            // read back only after that wizard is destroyed.
            auto wizard = open(picture.string(), false);
            showactive(*wizard);
            wizard->setpage(2);
            QWidget* field = wizard->findChild<QComboBox*>(r.control);
            if (!field)
                field = in<QLineEdit>(*wizard, r.control);
            type(field, r.typed);
            // Any edit enables the update button.
            EXPECT_TRUE(in<QPushButton>(*wizard, "NotifyButton")->isEnabled()) << r.control;
            // The close button cancels, yet the typed value is still expected in the record
            // afterwards.
            in<QPushButton>(*wizard, "CloseButton")->click();
            EXPECT_FALSE(wizard->isVisible());
        }
        EXPECT_EQ(r.field(record(picture.string()).properties), r.stored)
            << r.control << " typed " << r.typed.toStdString();
    }
    // The main window saved the records when the wizard went.
    EXPECT_NE(world.readprofile("element_wallpaperprofiler").find("sea"), std::string::npos);
}

TEST_F(wallpaperwizard, ATitleIsStoredAsTypedWithoutLineBreaksAndNeverWithACommaInIt) {
    // Live mode is needed so the main window's gauge reflects the title.
    auto wizard = openlive();
    showactive(*wizard);
    wizard->setpage(2);
    auto* title = in<QComboBox>(*wizard, "titlecbox");
    type(title, "Blue Sea");
    // Every title change is stored at once, and the gauge shows it in navy.
    EXPECT_EQ(record(picture.string()).title, "Blue Sea");
    EXPECT_EQ(form->gauge().Center(), "Blue Sea");
    EXPECT_EQ(form->gauge().CenterColor(), colornavy);

    // setEditText sets the text in one step instead of key by key, and the line breaks are dropped
    // from the stored title.
    title->setEditText("Blue\r\nSea");
    EXPECT_EQ(record(picture.string()).title, "BlueSea");

    // Typed key by key, the comma arrives before " blue", and the stored title leaves it out while
    // keeping the space.
    type(title, "Sea, blue");
    // The record's fields stay in place even while the comma is there.
    EXPECT_EQ(record(picture.string()).title, "Sea blue");
    EXPECT_EQ(record(picture.string()).properties.zoom, 100);
    // Neither Enter, "確定(&E)" nor "取消(&C)" closes the dialog.
    QTest::keyClick(title->lineEdit(), Qt::Key_Return);
    in<QPushButton>(*wizard, "OKButton")->click();
    in<QPushButton>(*wizard, "CloseButton")->click();
    EXPECT_TRUE(wizard->isVisible());
    // Three boxes have been caught by now, the first being the comma warning.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "警告 - Caution: 壁紙タイトルにカンマを使用することはできません。");

    // With the comma gone, the same Enter that was refused now accepts the dialog.
    type(title, "Sea");
    QTest::keyClick(title->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(record(picture.string()).title, "Sea");
}

TEST_F(wallpaperwizard, TheEffectMenuKeysSetTheFieldsEvenFromATextField) {
    const fs::path large = world.pictures() / "large.bmp";
    // 2048 x 1536 is twice the fixed screen in both directions, so the fit zoom is exactly 50.
    writebmp(large, 2048, 1536, 0x808080);
    ASSERT_TRUE(form->showfile(large.string(), ""));
    form->profiler().writerecord(
        "default", "default",
        {false, 50, 180, 4, 7, 9, 0x00FF00, 60, true, false, -1, 0, 0, false});
    auto wizard = open(large.string(), true);
    showactive(*wizard);
    wizard->setpage(2);
    auto* zoom = in<QComboBox>(*wizard, "zoomcbox");
    auto* x = in<QLineEdit>(*wizard, "XOriginCBox");
    auto* y = in<QLineEdit>(*wizard, "YOriginCBox");
    auto* title = in<QComboBox>(*wizard, "titlecbox");
    auto press = [&](Qt::Key key) {
        // Focus stays in a text field, where Ctrl+A would normally select all, to show that the
        // effect shortcuts still act there.
        title->lineEdit()->setFocus();
        QTest::keyClick(title->lineEdit(), key, Qt::ControlModifier);
    };
    type(x, "5");
    type(y, "6");
    // Besides the zoom, auto adjust also sets both origins to 0.
    press(Qt::Key_A); // auto adjust: 2048 x 1536 on 1024 x 768
    EXPECT_EQ(zoom->currentText(), "50");
    EXPECT_EQ(x->text(), "0");
    EXPECT_EQ(y->text(), "0");
    EXPECT_EQ(title->currentText(), "large"); // not selected-all by Ctrl+A
    press(Qt::Key_Z);
    EXPECT_EQ(zoom->currentText(), "100");
    press(Qt::Key_T);
    EXPECT_EQ(y->text(), "-1");
    press(Qt::Key_U);
    EXPECT_EQ(y->text(), "0");
    press(Qt::Key_B);
    // At zoom 100 the picture is 1536 high on a 768 screen, so aligning its bottom gives 768 -
    // 1536 = -768.
    EXPECT_EQ(y->text(), QString::number(768 - 1536));
    type(title, "something");
    press(Qt::Key_I);
    EXPECT_EQ(title->currentText(), "large");

    // Back to the default record: its title and first fields come over, the effects stay.
    choose(in<QComboBox>(*wizard, "interlacecbox"), 1);
    press(Qt::Key_D);
    EXPECT_EQ(zoom->currentText(), "50");
    EXPECT_EQ(in<QComboBox>(*wizard, "RotateCBox")->currentText(), "180");
    EXPECT_EQ(in<QComboBox>(*wizard, "FavoriteCBox")->currentText(), "4");
    EXPECT_EQ(x->text(), "7");
    EXPECT_EQ(y->text(), "9");
    EXPECT_EQ(in<tcolorpalettebutton>(*wizard, "backcolorbutton")->Color(), 0x00FF00);
    EXPECT_EQ(in<QComboBox>(*wizard, "blightnesscbox")->currentText(), "60");
    EXPECT_EQ(in<QComboBox>(*wizard, "negacbox")->currentText(), "する");
    EXPECT_EQ(in<QComboBox>(*wizard, "interlacecbox")->currentText(), "あり");
    EXPECT_EQ(title->currentText(), "default");
    // The profiler still has the wizard's own record current.
    EXPECT_EQ(form->profiler().current().path, large.string());
    // The copied fields count as an edit, so the update button is enabled.
    EXPECT_TRUE(in<QPushButton>(*wizard, "NotifyButton")->isEnabled());

    // A double click on the preview sets both origins to 0.
    QTest::mouseDClick(in<tpaintboxex>(*wizard, "desktopviewpanel"), Qt::LeftButton);
    EXPECT_EQ(x->text(), "0");
    EXPECT_EQ(y->text(), "0");
}

// ---------------------------------------------------------------------------------------------
// The preview

// The desktop the preview should show, built apart from the wizard: the picture through the
// decoder front end's zoom and the library's effects, then placed pixel by pixel.
QImage expecteddesktop(Tmainform& form, const twallpaperproperties& p) {
    // The main window's own decoder and working bitmap are borrowed, so the expected picture goes
    // through the same zoom and brightness code as the real one.
    tinternalgv& decoder = form.decoder();
    tbitmapex& working = decoder.bitmap();
    working.assign(form.controller().material);
    // Scale is the preview's share of the screen times the zoom: at zoom 100, 249 / 1024 ≈ 0.243,
    // so the 320 x 240 picture shrinks to about 78 x 58.
    decoder.zoom(static_cast<double>(panelw) / screenw * p.zoom / 100.0);
    // Effects run in this order: rotation, brightness, negative, interlace, colour filter, blur,
    // then monochrome; noise is not applied here, and setfields always types 0 for it.
    rotate(working, p.rotation);
    decoder.brightness(p.brightness);
    if (p.negative)
        negative(working);
    if (p.interlace)
        interlace(working);
    if (p.colorfilter != -1)
        colorfilter(working, p.colorfilter);
    blur(working, p.blur);
    if (p.monochrome)
        monochrome(working);
    // The image is taken before clear, which leaves the decoder empty for the main window again.
    const QImage picture = rgb32(working.toimage());
    decoder.clear();

    const int a = picture.width(), b = picture.height();
    // Origins are scaled like the picture; for y = -1, lround(187 / 768 x -1) = lround(-0.24) = 0,
    // so the picture sits at the top, as the preview rows expect.
    int x = static_cast<int>(std::lround(static_cast<double>(panelw) / screenw * p.originx));
    int y = static_cast<int>(std::lround(static_cast<double>(panelh) / screenh * p.originy));
    // An origin of 0 centres on that axis: a 78-wide picture gets x = (249 - 78) / 2 = 85.
    if (p.originx == 0)
        x = (panelw - a) / 2;
    if (p.originy == 0)
        y = (panelh - b) / 2;
    const std::uint32_t background = p.backgroundcolor;
    QImage desktop(panelw, panelh, QImage::Format_RGB32);
    // The stored colour has red in its low byte, so 0x203040 fills with red 0x40, green 0x30 and
    // blue 0x20.
    desktop.fill(QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
    for (int py = 0; py < panelh; ++py)
        for (int px = 0; px < panelw; ++px) {
            int sx = px - x, sy = py - y;
            if (p.tile) {
                // The double modulo keeps negative offsets in range: with a = 78, sx = -5 gives
                // (-5 + 78) % 78 = 73.
                sx = ((sx % a) + a) % a;
                sy = ((sy % b) + b) % b;
            } else if (sx < 0 || sy < 0 || sx >= a || sy >= b) {
                continue;
            }
            desktop.setPixel(px, py, picture.pixel(sx, sy));
        }
    return desktop;
}

void setfields(Twallpaperpropertywizardform& wizard, const twallpaperproperties& p) {
    in<QComboBox>(wizard, "zoomcbox")->setEditText(QString::number(p.zoom));
    // Rotation choices are indexed by quarter turns, so 270 selects index 3.
    in<QComboBox>(wizard, "RotateCBox")->setCurrentIndex(p.rotation / 90);
    in<QComboBox>(wizard, "tilecbox")->setCurrentIndex(p.tile ? 1 : 0);
    in<QLineEdit>(wizard, "XOriginCBox")->setText(QString::number(p.originx));
    in<QLineEdit>(wizard, "YOriginCBox")->setText(QString::number(p.originy));
    in<QComboBox>(wizard, "blightnesscbox")->setEditText(QString::number(p.brightness));
    in<QComboBox>(wizard, "negacbox")->setCurrentIndex(p.negative ? 1 : 0);
    in<QComboBox>(wizard, "interlacecbox")->setCurrentIndex(p.interlace ? 1 : 0);
    // Filters map to choices 1 to 3; anything else, -1 included, selects choice 0, which means no
    // filter.
    const int filter = p.colorfilter == 0x0000FF   ? 1
                       : p.colorfilter == 0x008000 ? 2
                       : p.colorfilter == 0xFF0000 ? 3
                                                   : 0;
    in<QComboBox>(wizard, "colorfiltercbox")->setCurrentIndex(filter);
    in<QComboBox>(wizard, "blurcbox")->setEditText(QString::number(p.blur));
    // Noise is always typed as 0, which is why expecteddesktop leaves it out.
    in<QComboBox>(wizard, "rgbnoisecbox")->setEditText("0");
    in<QComboBox>(wizard, "monochromecbox")->setCurrentIndex(p.monochrome ? 1 : 0);
}

// Sets the swatch without its dialog and lets the preview take it, as a placement edit does.
void backcolor(Twallpaperpropertywizardform& wizard, std::int32_t colour) {
    in<tcolorpalettebutton>(wizard, "backcolorbutton")->setColor(colour);
    auto* x = in<QLineEdit>(wizard, "XOriginCBox");
    const QString text = x->text();
    // Two edits that end on the original text give the preview a placement change to redraw on,
    // while the stored origin stays the same.
    x->setText(text + "1");
    x->setText(text);
}

TEST_F(wallpaperwizard, ThePreviewIsTheLibrarysCompositionAtThePreviewsScale) {
    auto wizard = openlive();
    showactive(*wizard);
    wizard->setpage(2);
    auto* panel = in<tpaintboxex>(*wizard, "desktopviewpanel");
    // The panel has the same size as the expected desktop, so images can be compared pixel for
    // pixel.
    ASSERT_EQ(panel->size(), QSize(panelw, panelh));
    struct row {
        const char* name;
        twallpaperproperties p;
    };
    // tile, zoom, rotation, weight, x, y, background, brightness, negative, interlace, filter,
    // blur, noise, monochrome
    const row rows[] = {
        {"centred", {false, 100, 0, 1, 0, 0, 0x203040, 100, false, false, -1, 0, 0, false}},
        {"tiled from an origin", {true, 100, 0, 1, 100, 50, 0, 100, false, false, -1, 0, 0, false}},
        {"tiled, turned 90", {true, 100, 90, 1, 0, 0, 0, 100, false, false, -1, 0, 0, false}},
        // Y origin -1 puts the picture at the top even though autocentering is on.
        {"top, negative", {false, 100, 0, 1, 0, -1, 0xFFFFFF, 100, true, false, -1, 0, 0, false}},
        {"red filter, enlarged, far origin",
         {false, 200, 270, 1, 300, 400, 0x00FF00, 100, false, false, 0x0000FF, 0, 0, false}},
        {"every effect, tiled",
         {true, 50, 180, 1, -30, 20, 0, 50, false, true, 0xFF0000, 30, 0, true}},
    };
    for (const row& r : rows) {
        // Rows run one after another on the same wizard, so each row sets every field instead of
        // relying on the previous one.
        setfields(*wizard, r.p);
        backcolor(*wizard, r.p.backgroundcolor);
        const QImage expected = expecteddesktop(*form, r.p);
        ASSERT_EQ(wizard->previewimage().size(), expected.size()) << r.name;
        EXPECT_TRUE(rgb32(wizard->previewimage()) == expected) << r.name;
    }
    // The panel paints that picture inside its bevel.
    QCoreApplication::processEvents();
    const QImage painted = rgb32(panel->grab().toImage());
    // The outermost pixel on each side is left out, since the bevel covers it on the painted
    // panel.
    const QImage inner = rgb32(wizard->previewimage()).copy(1, 1, panelw - 2, panelh - 2);
    EXPECT_TRUE(painted.copy(1, 1, panelw - 2, panelh - 2) == inner);
    EXPECT_EQ(form->controller().current.width() % 128, 0); // the wallpaper itself is untouched
}

TEST_F(wallpaperwizard, WithoutADecodedPictureThePreviewShowsThePlaceholder) {
    // The placeholder is built by unknownimage and compared, after conversion, with what the
    // wizard previews.
    const QImage placeholder = rgb32(unknownimage().toimage());
    // Not live: the default record and a name from elsewhere.
    for (const std::string& name : {std::string("default"), picture.string()}) {
        auto wizard = open(name, false);
        EXPECT_TRUE(rgb32(wizard->previewbitmap().toimage()) == placeholder) << name;
    }
    // Live, but the picture never decoded: there is no material.
    const fs::path broken = world.pictures() / "broken.bmp";
    {
        std::ofstream out(broken, std::ios::binary);
        // The file starts like a bitmap but cannot be decoded, so showfile fails and there is no
        // material.
        out << "BM this is not a picture";
    }
    EXPECT_FALSE(form->showfile(broken.string(), ""));
    auto wizard = open(broken.string(), true);
    EXPECT_TRUE(rgb32(wizard->previewbitmap().toimage()) == placeholder);
    // Edits still work and are stored.
    setfields(*wizard, {false, 200, 0, 1, 0, 0, 0, 100, false, false, -1, 0, 0, false});
    // Destroying the wizard stores its fields, which the next lookup reads back.
    wizard.reset();
    EXPECT_EQ(record(broken.string()).properties.zoom, 200);
}

TEST_F(wallpaperwizard, ARecordOfAVanishedFileIsStillEditable) {
    // No file is ever written under this name, so the record exists only in the profiler.
    const std::string gone = (world.pictures() / "gone.jpg").string();
    {
        auto wizard = open(gone, false);
        showactive(*wizard);
        wizard->setpage(2);
        type(in<QComboBox>(*wizard, "FavoriteCBox"), "16");
        in<QPushButton>(*wizard, "OKButton")->click();
    }
    EXPECT_EQ(record(gone).properties.weight, 16);
}

// The viewer's receiving side, on a thread of its own as the viewer's window is.
class tviewerstandin {
public:
    tviewerstandin() {
        thread_ = std::thread([this] {
            tsurfacereceiver receiver(slotbitmaps);
            // Counts completed hand-overs; it is atomic because the test thread reads it.
            receiver.ontransfercomplete = [this] { ++transfers; };
            platform::tmessagewindow window([&](const platform::tmessage& m) {
                // Messages the receiver handles get its answer; all others get 0.
                return receiver.handle(m.message, m.wparam, m.lparam) ? receiver.answer()
                                                                      : std::int64_t{0};
            });
            // Publishing the window under the viewer's name lets refresh find it.
            platform::twindowpublication publication(viewerpublication, window.handle());
            ready = true;
            // Waiting at most 10 ms per pump lets the destructor's stop flag end the loop soon
            // after it is set.
            while (!stop)
                platform::tmessageport::current().waitandpump(10ms);
        });
        // The constructor does not return until the publication exists, so refresh right
        // afterwards can find it.
        while (!ready)
            std::this_thread::sleep_for(5ms);
    }
    ~tviewerstandin() {
        stop = true;
        // join waits for the thread to destroy the window and publication before the members go
        // away.
        thread_.join();
    }
    // Filled by the receiver's thread and read by the test through with().
    tsurfaceslots slotbitmaps;
    std::atomic<int> transfers = 0;

private:
    std::atomic<bool> ready = false, stop = false;
    std::thread thread_;
};

TEST_F(wallpaperwizard, UpdateAppliesTheWallpaperAgainAndHandsItToTheViewer) {
    tviewerstandin viewer;
    // refresh looks for the published window; known() shows it was found.
    form->viewer().refresh();
    ASSERT_TRUE(form->viewer().known());
    auto wizard = openlive();
    // A copy of the composition before the update, to compare with past afterwards.
    const tbitmapex before = form->controller().current;
    showactive(*wizard);
    wizard->setpage(2);
    type(in<QComboBox>(*wizard, "blightnesscbox"), "50");
    choose(in<QComboBox>(*wizard, "negacbox"), 1);
    auto* notify = in<QPushButton>(*wizard, "NotifyButton");
    ASSERT_TRUE(notify->isEnabled());
    notify->click();
    // Updating uses up the pending edits, so the button is disabled again.
    EXPECT_FALSE(notify->isEnabled());
    // Read right after click returns, with no waiting, so the hand-over must have finished by
    // then.
    EXPECT_EQ(viewer.transfers, 1);

    // The controller composed the picture with the new fields, as a re-application.
    const twallpapercontroler& controller = form->controller();
    EXPECT_EQ(controller.tag, 1);
    EXPECT_EQ(controller.brightness, 50);
    EXPECT_TRUE(controller.negative);
    EXPECT_EQ(record(picture.string()).properties.brightness, 50);
    // Red inverted to (0,255,255), then at half brightness (the composition's order).
    EXPECT_EQ(colourat(controller.current, 64, 64), 0x7F7F00u);
    // The previous composition moves to past.
    EXPECT_EQ(colourat(controller.past, 64, 64), colourat(before, 64, 64));
    viewer.slotbitmaps.with([&](tsurfaceslot& now, tsurfaceslot&) {
        ASSERT_EQ(now.width, controller.current.width());
        ASSERT_EQ(now.height, controller.current.height());
        const auto expected = controller.current.record().data();
        // The viewer's bytes must match the controller's current bitmap byte for byte.
        EXPECT_TRUE(std::equal(now.bytes.begin(), now.bytes.end(), expected.begin()));
    });
}

TEST_F(wallpaperwizard, ConfirmRebuildsTheFilesEntryAndCancelDoesNot) {
    // The entry starts with weight 1.
    form->filelist().addfile(picture.string(), 1, "");
    auto entries = [&] { return form->filelist().master().lines(); };
    {
        auto wizard = open(picture.string(), false);
        showactive(*wizard);
        wizard->setpage(2);
        type(in<QComboBox>(*wizard, "FavoriteCBox"), "4");
        // Cancelling stores the typed weight in the record but leaves the list's entry with weight
        // 1.
        in<QPushButton>(*wizard, "CloseButton")->click();
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{formatfileentry(picture.string(), 1, "")}));
    {
        auto wizard = open(picture.string(), false);
        showactive(*wizard);
        // Confirming without any edit rebuilds the entry from the record, which now holds weight
        // 4.
        in<QPushButton>(*wizard, "OKButton")->click();
        EXPECT_EQ(wizard->result(), QDialog::Accepted);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{formatfileentry(picture.string(), 4, "")}));
    // The default record has no entry: confirming it adds none.
    {
        auto wizard = open("default", false);
        in<QPushButton>(*wizard, "OKButton")->click();
    }
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(wallpaperwizard, TheSwatchOpensTheColourDialogAndSetsTheDesktopColourOnItsThread) {
    // A known starting colour, so the default record's case can show the desktop was left alone.
    platform::setdesktopcolor(0x808000);
    auto pick = [](QColor colour) {
        whenmodal("QColorDialog", [colour](QWidget* dialog) {
            auto* chooser = static_cast<QColorDialog*>(dialog);
            // The custom colour set inside the dialog is what the profile check after the first
            // wizard looks for.
            QColorDialog::setCustomColor(0, QColor(1, 2, 3));
            chooser->setCurrentColor(colour);
            chooser->accept();
        });
    };
    // The desktop colour is set on the controller's thread, so the test polls until the controller
    // is idle, for at most ten seconds.
    auto waitidle = [&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!form->controller().idle() && std::chrono::steady_clock::now() < end)
            QTest::qWait(10);
    };
    {
        auto wizard = open("default", false);
        showactive(*wizard);
        wizard->setpage(2);
        choose(in<QComboBox>(*wizard, "tilecbox"), 0); // the placeholder alone, centred
        pick(QColor(0x12, 0x34, 0x56));
        QTest::mouseDClick(in<tcolorpalettebutton>(*wizard, "backcolorbutton"), Qt::LeftButton);
        // The dialog's (0x12, 0x34, 0x56) is stored with red in the low byte, as 0x563412.
        EXPECT_EQ(in<tcolorpalettebutton>(*wizard, "backcolorbutton")->Color(), 0x563412);
        // The placeholder is centred without tiling, so the corner pixel shows only the new
        // background.
        EXPECT_EQ(wizard->previewimage().pixel(0, 0), qRgb(0x12, 0x34, 0x56));
        EXPECT_EQ(record("default").properties.backgroundcolor, 0x563412);
        waitidle();
        // The default record leaves the desktop as it is.
        EXPECT_EQ(platform::desktopcolor(), 0x808000);
    }
    // The dialog's custom colours are written to the profile once the first wizard has gone.
    EXPECT_NE(world.readprofile("customcolors_wppwcolordialog").find("ColorA=30201"),
              std::string::npos);
    auto wizard = open(picture.string(), false);
    showactive(*wizard);
    wizard->setpage(2);
    pick(QColor(0xAA, 0xBB, 0xCC));
    QTest::mouseDClick(in<tcolorpalettebutton>(*wizard, "backcolorbutton"), Qt::LeftButton);
    // For a file's record the colour also reaches the desktop once the controller is idle.
    EXPECT_EQ(record(picture.string()).properties.backgroundcolor, 0xCCBBAA);
    waitidle();
    EXPECT_EQ(platform::desktopcolor(), 0xCCBBAA);
}

TEST_F(wallpaperwizard, ThePagesAreRememberedForTheNextOpening) {
    {
        auto wizard = open(picture.string(), false);
        EXPECT_EQ(wizard->currentpage(), 0);
        EXPECT_EQ(wizard->pagecount(), 3);
        EXPECT_EQ(wizard->labeltext(), "Property: 0/2");
        EXPECT_FALSE(wizard->backbutton()->isEnabled());
        // Two steps from page 0 reach the last page, 2 of 2, where next is disabled.
        wizard->nextbutton()->click();
        wizard->nextbutton()->click();
        EXPECT_EQ(wizard->labeltext(), "Property: 2/2");
        EXPECT_FALSE(wizard->nextbutton()->isEnabled());
        auto* updown = in<QScrollBar>(*wizard, "updownbutton");
        auto* smallnote = in<QStackedWidget>(*wizard, "smallnote");
        EXPECT_EQ(smallnote->currentIndex(), 0);
        // After two single steps the bar's value is 1, and the stacked note shows the page of that
        // value.
        updown->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        updown->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(updown->value(), 1);
        EXPECT_EQ(smallnote->currentIndex(), 1);
    }
    // The profile is written when the first wizard is destroyed at the end of its scope.
    const std::string profile = world.readprofile("profile_wallpaperpropertywizardform");
    EXPECT_NE(profile.find("lastpage,2"), std::string::npos);
    EXPECT_NE(profile.find("lastpage_smallnote,1"), std::string::npos);
    auto wizard = open(picture.string(), false);
    EXPECT_EQ(wizard->currentpage(), 2);
    EXPECT_EQ(in<QStackedWidget>(*wizard, "smallnote")->currentIndex(), 1);
}

// ---------------------------------------------------------------------------------------------
// The wallpaper view

TEST_F(wallpaperwizard, TheViewPaintsTheWallpaperOnlyOverTheWorkArea) {
    form->controller().current = readbmp([&] {
        const fs::path file = world.pictures() / "wide.bmp";
        // 0x00FFFF is yellow in the low-byte-red order, matching the qRgb(255, 255, 0) pixels read
        // back.
        writebmp(file, 400, 300, 0x00FFFF);
        return file;
    }());
    tdisplaymetrics metrics;
    metrics.screenwidth = 320;
    metrics.screenheight = 240;
    metrics.workright = 320;
    // Rows 210 to 239 lie outside the work area and should stay black.
    metrics.workbottom = 210; // a panel along the bottom
    Twallpaperviewform view(form->controller(), metrics);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    const QImage shown = rgb32(view.grab().toImage());
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(shown.pixel(319, 209), qRgb(255, 255, 0));
    EXPECT_EQ(shown.pixel(10, 210), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(319, 239), qRgb(0, 0, 0));
}

TEST_F(wallpaperwizard, TheViewClosesOnEnterEscapeOrAnyMousePress) {
    // installdialogs connects the main window's hooks to the real dialogs and views.
    installdialogs(*form);
    // Before any change the view shows the controller's initial current bitmap.
    const std::vector<std::function<void(QWidget*)>> closers = {
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier); },
        [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, QPoint(50, 50)); },
        [](QWidget* w) { QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(5, 5)); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        bool closed = false;
        // wallpaperview blocks until the view closes, so the closer runs from the timer inside the
        // view's own loop.
        whenopen<Twallpaperviewform>([&, i](Twallpaperviewform* view) {
            closers[i](view);
            closed = !view->isVisible();
        });
        const auto start = std::chrono::steady_clock::now();
        form->wallpaperview(*form);
        EXPECT_TRUE(closed) << "closer " << i;
        // Finishing well under ten seconds shows the view closed from the key or click, not
        // because whenopen gave up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    // The menu keeps the command disabled.
    form->refreshmenu();
    EXPECT_FALSE(form->action("wallpaperview")->isEnabled());
}

// The main window's menu reaches the wizard through its hooks: live on the current wallpaper,
// not live on the default record nor from the directory explorer.
TEST_F(wallpaperwizard, TheMainWindowsCommandsOpenTheWizard) {
    installdialogs(*form);
    ASSERT_TRUE(form->showfile(picture.string(), ""));
    form->refreshmenu();
    struct row {
        const char* action;
        std::string target;
        bool live;
    };
    // The explorer's "プロパティ(&R)" on the current wallpaper's file.
    form->directoryexplorer = [this](Tmainform& f) {
        f.wallpaperpropertywizard(f, picture.string());
    };
    for (const row& r :
         {row{"wallpaperproperties", picture.string(), true},
          row{"defaultproperties", "default", false}, row{"explorer", picture.string(), false}}) {
        std::string target;
        bool live = false, suspended = false;
        whenopen<Twallpaperpropertywizardform>([&](Twallpaperpropertywizardform* wizard) {
            target = wizard->target();
            live = wizard->livemode();
            // Read while the wizard is open; the check after trigger shows it is lifted once the
            // wizard closes.
            suspended = form->internalsuspended();
            wizard->reject();
        });
        form->action(r.action)->trigger();
        EXPECT_EQ(target, r.target) << r.action;
        EXPECT_EQ(live, r.live) << r.action;
        EXPECT_TRUE(suspended) << r.action;
        EXPECT_FALSE(form->internalsuspended());
    }
}

} // namespace

int main(int argc, char** argv) {
    // QApplication must exist before googletest starts any test, since every test builds widgets.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
