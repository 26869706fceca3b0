// The GV bridge and the front end's GV path, driven against the GV stand-in for real: its own
// process, the named conversation, its X window and the X clipboard, under a private Xvfb.

#include "engine/foregroundwindow.h"
#include "engine/internalgv.h"

#include "common/profiler.h"
#include "platform/conversation.h"
#include "tests/common/applicationenvironment.h"
#include "tests/engine/pluginhostfixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

[[maybe_unused]] const auto* qt =
    ::testing::AddGlobalTestEnvironment(new tapplicationenvironment<QGuiApplication>("test_gv"));

// A window of "the user's" that holds the foreground while the bridge works.
class tuserwindow {
public:
    tuserwindow() : display_(XOpenDisplay(nullptr)) {
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent event;;) {
            XNextEvent(display_, &event);
            if (event.type == MapNotify)
                break;
        }
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~tuserwindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    tuserwindow(const tuserwindow&) = delete;
    tuserwindow& operator=(const tuserwindow&) = delete;
    std::int64_t window() const { return static_cast<std::int64_t>(window_); }

private:
    Display* display_;
    Window window_ = 0;
};

bool conversationgone() {
    for (int i = 0; i < 100; ++i) {
        if (!platform::tconversation::connect("GV", "System"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class gvtest : public pluginhostfixture {
protected:
    gvtest() {
        // Only the PNG plug-in: JPEG files are left to GV.
        installours("ifpng", "ifpng.spi");
        temporary = scratch / "tmp";
        std::filesystem::create_directories(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        tprofiler profile("profile_gv");
        profile.writestring(
            "filename", (std::filesystem::path(PANOREL_BINARY_DIR) / "bin" / "gvstandin").string());
        profile.save();
        picture = QImage(37, 21, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 6, 255 - y * 9, (x * y) & 0xFF));
        }
    }
    ~gvtest() override {
        ::unsetenv("TMPDIR");
        EXPECT_TRUE(conversationgone()) << "GV did not exit with the bridge";
    }

    // The front end with short waits.
    static void shorten(tinternalgv& front) {
        front.gv().settleinterval = std::chrono::milliseconds(50);
    }

    // The picture as the front end should hold it, decoded by Qt as the stand-in does.
    static void expectpicture(tbitmapex& bitmap, const QImage& expected) {
        const QImage image = expected.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(bitmap.width(), image.width());
        ASSERT_EQ(bitmap.height(), image.height());
        int differing = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb rgb = image.pixel(x, y);
                const std::uint32_t colour =
                    static_cast<std::uint32_t>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
                differing += bitmap.pixel(x, y) != colour;
            }
        }
        EXPECT_EQ(differing, 0);
    }

    // What the bridge left in the temporary folder (Qt's runtime folder of the stand-in aside).
    int leftovers() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            count += !entry.path().filename().string().starts_with("runtime-");
        return count;
    }

    std::filesystem::path temporary;
    QImage picture;
};

// A JPEG that no plug-in lists goes to GV: the picture comes over the clipboard, the clipboard's
// text is put back, no blank picture is left behind and the user's window keeps the foreground.
TEST_F(gvtest, decodesThroughGvAndLeavesTheDesktopAsItWas) {
    const std::filesystem::path file = scratch / "Cat.JPG";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPEG", 95));
    // GV shown: it comes to the front with each picture it opens.
    tprofiler("profile_gv").writebool("visible", true);
    tinternalgv front;
    shorten(front);
    EXPECT_TRUE(front.issupported(file.string()));
    EXPECT_TRUE(front.issupported("x.tif"));
    bool internal = false;
    front.OnDecodeBegining = [&](const void*) { internal = true; };
    QGuiApplication::clipboard()->setText("the user's text, kept");
    tuserwindow user;
    ASSERT_EQ(foregroundwindow(), user.window());

    ASSERT_TRUE(front.decodefile(file.string()));
    expectpicture(front.bitmap(), QImage(QString::fromStdString(file.string())));
    EXPECT_FALSE(internal);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's text, kept");
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(foregroundwindow(), user.window());
    EXPECT_NE(front.gv().window(), 0u);

    // With UseGVOnly a BMP goes to GV too, and archives are refused.
    const std::filesystem::path bitmapfile = scratch / "plain.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(bitmapfile.string()), "BMP"));
    front.setUseGVOnly(true);
    ASSERT_TRUE(front.decodefile(bitmapfile.string()));
    expectpicture(front.bitmap(), picture);
    EXPECT_FALSE(internal);
    EXPECT_EQ(leftovers(), 0);
    // A file GV cannot read fails and keeps the picture.
    writefile(scratch / "broken.jpg", "not a JPEG");
    EXPECT_FALSE(front.decodefile((scratch / "broken.jpg").string()));
    EXPECT_EQ(front.bitmap().width(), 37);
    EXPECT_EQ(leftovers(), 0);
}

// The wait for GV's title compares without regard to case: "Cat.JPG" settles at once.
TEST_F(gvtest, theTitleWaitEndsWhenGvShowsTheFileInAnyCase) {
    const std::filesystem::path file = scratch / "Cat.JPG";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPEG"));
    tgv bridge;
    bridge.settleinterval = std::chrono::milliseconds(300);
    ASSERT_TRUE(bridge.prepare());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(bridge.open(file.string()));
    // Two settled waits take two rounds; unsettled ones would take 2 x 15 rounds (9 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(bridge.open((scratch / "missing.jpg").string()));
    EXPECT_TRUE(bridge.exit());
}

// A GV that never answers holds nobody: the connection gives up after its bound.
TEST_F(gvtest, aGvThatNeverAnswersFailsTheDecode) {
    const std::filesystem::path silent = scratch / "silentgv";
    writefile(silent, "#!/bin/sh\nsleep 2\n");
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    tprofiler profile("profile_gv");
    profile.writestring("filename", silent.string());
    profile.save();
    const std::filesystem::path file = scratch / "Cat.JPG";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPEG"));
    tinternalgv front;
    front.gv().connecttimeout = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(front.decodefile(file.string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(leftovers(), 0);
}

} // namespace
