/*
 * Tests the window seeker against real windows on the X display, made either by txwindow in this
 * process or by a peer process that opens its own window and prints its id. Each txwindow destroys
 * its window at the end of its scope, so a test's lookups see only the windows it has made. The
 * desktop colour test points the registry at a temporary folder named after the process id. It
 * then clears that setting and removes the folder.
 */
#include "peerprocess.h"
#include "xwindow.h"

#include "platform/desktopcolor.h"
#include "platform/registry.h"
#include "platform/systemprobes.h"
#include "platform/windowseeker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Only the class and title change here; the instance "panoreltest", no pid, no owner and mapped
// come from the toptions defaults.
txwindow::toptions described(std::string classname, std::string title = {}) {
    txwindow::toptions options;
    options.classname = std::move(classname);
    options.title = std::move(title);
    return options;
}

// A short titlewait bounds how long a title search that finds nothing may take, since modes 3 and
// 4 wait out the whole limit.
twindowseeker quickseeker() {
    twindowseeker seeker;
    seeker.titlewait = 200ms;
    return seeker;
}

TEST(windowseeker, findsawindowbyitsclassexactly) {
    // Before the window exists nothing matches. Afterwards the class or the instance must match
    // exactly: another case ("PANORELTEST") or a prefix ("Panorel") finds nothing.
    EXPECT_EQ(windowseeker().findwindowbyclass("PanorelTest"), -1);
    txwindow window({});
    EXPECT_EQ(windowseeker().findwindowbyclass("PanorelTest"), window.id());
    EXPECT_EQ(windowseeker().findwindowbyclass("panoreltest"), window.id()) << "instance name";
    EXPECT_EQ(windowseeker().findwindowbyclass("PANORELTEST"), -1);
    EXPECT_EQ(windowseeker().findwindowbyclass("Panorel"), -1);
}

TEST(windowseeker, findsawindowbytitleineverymode) {
    txwindow gv(described("PanorelTest", "GV - Cat.JPG"));
    txwindow::toptions legacy = described("PanorelTest", "壁紙ビューア Orbel");
    legacy.legacytitle = true;
    txwindow japanese(legacy);
    twindowseeker seeker = quickseeker();
    struct row {
        const char* text;
        int mode;
        int n;
        std::int64_t expected;
    };
    // As the rows expect, mode 1 compares the first n characters and mode 2 the last n. "GV" with
    // n 3 or n 0 fails. "壁紙" with n 2 matches although it is 6 bytes in UTF-8. The legacy window
    // carries only WM_NAME, so these rows also show that property being read.
    const std::vector<row> rows = {
        {"Cat.JPG", 0, 0, gv.id()},
        {"cat.jpg", 0, 0, -1},
        {"", 0, 0, -1}, // an empty text names no window
        {"GV", 1, 2, gv.id()},
        {"GV", 1, 3, -1},
        {"GV", 1, 0, -1},
        {"JPG", 2, 3, gv.id()},
        {"壁紙", 1, 2, japanese.id()},
        {"Orbel", 2, 5, japanese.id()},
        {"GV", 3, 2, -1},
        {"GV", 4, 2, -1},
    };
    for (const row& r : rows)
        EXPECT_EQ(seeker.findwindowbytitle(r.text, r.mode, r.n), r.expected)
            << r.text << " mode " << r.mode << " n " << r.n;
    EXPECT_EQ(twindowseeker::windowtitle(gv.id()), "GV - Cat.JPG");
    EXPECT_EQ(twindowseeker::windowtitle(japanese.id()), "壁紙ビューア Orbel");
}

TEST(windowseeker, titlewaitendswhenthewindowappearsandgivesupafterthelimit) {
    twindowseeker seeker;
    seeker.titlewait = 10s;
    // The search must return the peer's window well inside the 10 s limit, which shows that the
    // wait ends once a match exists.
    tpeerprocess peer({"xwindow", "GV", "300"});
    auto start = std::chrono::steady_clock::now();
    std::int64_t found = seeker.findwindowbytitle("GV", 1, 2);
    auto took = std::chrono::steady_clock::now() - start;
    // The peer prints "xwindow <id>"; substr(8) skips that 8-character prefix.
    std::string line = peer.expect("xwindow ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(found, std::stoll(line.substr(8)));
    EXPECT_LT(took, 5s);

    // Unknown modes answer at once; modes 3 and 4 wait out the limit.
    seeker.titlewait = 300ms;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(seeker.findwindowbytitle("GV", 5, 2), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(seeker.findwindowbytitle("GV", 3, 2), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(windowseeker, findsthewindowofanotherprocess) {
    tpeerprocess peer({"xwindow", "Peer", "0"});
    std::string line = peer.expect("xwindow ");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(windowseeker().findwindowbyprocess(peer.pid()), std::stoll(line.substr(8)));
    // This process's windows carry no _NET_WM_PID (the default pid is -1), so its own pid finds
    // nothing. After kill the peer's window is gone as well.
    EXPECT_EQ(windowseeker().findwindowbyprocess(::getpid()), -1);
    peer.kill();
    EXPECT_EQ(windowseeker().findwindowbyprocess(peer.pid()), -1);
}

// A window qualifies when both options are off, or when it is unowned and unowned-only is on,
// or when it is visible and visible-only is on.
TEST(windowseeker, qualificationfollowsthetwooptions) {
    txwindow owner(described("Owner"));
    struct row {
        bool mapped;
        bool owned;
        bool visibleonly;
        bool unownedonly;
        bool qualifies;
    };
    // For example {false, false, true, false, false}: unmapped and unowned, but only visible-only
    // is on, so the window does not qualify.
    const std::vector<row> rows = {
        {false, true, true, true, false}, {false, false, true, true, true},
        {true, true, true, true, true},   {false, true, false, false, true},
        {true, true, false, true, false}, {false, false, true, false, false},
        {true, false, true, false, true}, {false, false, false, true, true},
    };
    for (const row& r : rows) {
        txwindow::toptions options = described("Candidate");
        // Owner 0 writes no WM_TRANSIENT_FOR, so the window counts as unowned.
        options.owner = r.owned ? owner.id() : 0u;
        options.mapped = r.mapped;
        txwindow window(options);
        twindowseeker seeker;
        seeker.visibleonly = r.visibleonly;
        seeker.unownedonly = r.unownedonly;
        EXPECT_EQ(seeker.findwindowbyclass("Candidate") != -1, r.qualifies)
            << "mapped " << r.mapped << " owned " << r.owned << " visibleonly " << r.visibleonly
            << " unownedonly " << r.unownedonly;
    }
}

TEST(windowseeker, adosboxisawindowofclasstty) {
    // A window of class "tty" and instance "console" is what turns the answer from false to true.
    EXPECT_FALSE(dosboxexists());
    txwindow::toptions options = described("tty");
    options.instance = "console";
    txwindow console(options);
    EXPECT_TRUE(dosboxexists());
}

TEST(windowseeker, showandhide) {
    txwindow window(described("Shy"));
    EXPECT_TRUE(twindowseeker::showwindow(window.id(), false));
    twindowseeker seeker;
    // With unowned-only off and visibleonly at its default, only the mapped state decides whether
    // the hidden window is found.
    seeker.unownedonly = false;
    EXPECT_EQ(seeker.findwindowbyclass("Shy"), -1);
    EXPECT_TRUE(twindowseeker::showwindow(window.id(), true));
    EXPECT_EQ(seeker.findwindowbyclass("Shy"), window.id());
}

// The desktop colour is painted on the root window.
TEST(desktopcolor, paintstherootwindow) {
    // A folder per process id keeps concurrent test runs from sharing registry files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("x11-registry-" + std::to_string(::getpid()));
    setregistrydirectory(folder);
    // Reads one Z-pixmap pixel of the root at (5, 5) and keeps its low 24 bits; the result is 0
    // when no image comes back or it has fewer than 4 bytes.
    auto rootpixel = [] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 5, 5, 1, 1, ~0u), nullptr);
        std::uint32_t pixel = 0;
        if (image && xcb_get_image_data_length(image) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(image), 4);
        std::free(image);
        xcb_disconnect(c);
        return pixel & 0xFFFFFF;
    };
    setdesktopcolor(0x0000FF); // red as a colour value
    // The colour value keeps red in its low byte, while the root's pixel keeps red in its high
    // byte, so 0x808000 reads back as 0x008080.
    EXPECT_EQ(rootpixel(), 0xFF0000u);
    setdesktopcolor(0x808000);
    EXPECT_EQ(rootpixel(), 0x008080u);
    EXPECT_EQ(desktopcolor(), 0x808000);
    setregistrydirectory({});
    std::filesystem::remove_all(folder);
}

} // namespace
