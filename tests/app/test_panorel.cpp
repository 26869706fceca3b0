// The real program "panorel" in a scratch installation folder: with -autoclose it starts,
// shows a wallpaper, hands it over, writes its files, closes the viewer and exits 0; a second
// start hands its paths to the running one and ends at once.
#include "tests/app/mainformfixture.h"

#include "engine/internalgv.h"
#include "engine/wallpapercontroler.h"
#include "platform/applicationdirectory.h"
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/windowpublication.h"
#include "surface/surfacemessages.h"
#include "surface/surfacereceiver.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

pid_t spawn(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return child;
}

// Waits for the child while this thread's windows keep answering; the exit status, or -1 when
// the child did not end in time (it is then killed).
int waitfor(pid_t child, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        platform::tmessageport::current().waitandpump(20ms);
    }
}

class panorel : public testing::Test {
protected:
    void SetUp() override {
        world.install({"panorel", "ifpng.spi", "ifjpeg.spi", "axarchive.spi"});
        folder = world.pictures();
        writebmp(folder / "first.bmp", 200, 100, 0x3366CC);
        writebmp(folder / "second.bmp", 300, 150, 0x33CC66);
    }
    tmainworld world;
    fs::path folder;
};

// The viewer's side is played by this test: a stand-in "surface" program only sleeps, and this
// process publishes the viewer's window with the real receiving code behind it.
TEST_F(panorel, AutocloseShowsHandsOverSavesAndClosesTheViewer) {
    {
        std::ofstream stub(world.folder() / "surface");
        stub << "#!/bin/sh\nexec sleep 30\n";
    }
    fs::permissions(world.folder() / "surface", fs::perms::owner_all);
    tsurfaceslots slotbitmaps;
    tsurfacereceiver receiver(slotbitmaps);
    int transfers = 0, closes = 0;
    receiver.ontransfercomplete = [&] { ++transfers; };
    platform::tmessagewindow window([&](const platform::tmessage& m) {
        if (m.message == platform::wmclose)
            ++closes;
        receiver.handle(m.message, m.wparam, m.lparam);
        return std::int64_t{0};
    });
    platform::twindowpublication publication(viewerpublication, window.handle());

    const pid_t child = spawn(world.folder() / "panorel", {folder.string(), "-AutoClose"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitfor(child, 120s), 0);

    EXPECT_EQ(transfers, 1);
    EXPECT_EQ(closes, 1);
    const std::string profile = world.readprofile("profile_mainform");
    EXPECT_NE(profile.find("hwnd,"), std::string::npos);
    EXPECT_NE(profile.find("lastwallpaperfilename," + folder.string()), std::string::npos);
    EXPECT_NE(world.readprofile("element_directorylist").find(folder.string()), std::string::npos);
    ASSERT_TRUE(fs::exists(world.folder() / "profile" / "past.bmp"));

    // Slot 0 holds exactly the wallpaper composed from the current file, slot 1 the one before
    // (which the program saved as past.bmp on its way out).
    const auto last = profile.substr(profile.find("lastwallpaperfilename,") + 22);
    const std::string current = last.substr(0, last.find('\r'));
    tinternalgv decoder;
    twallpapercontroler controller(decoder);
    controller.currentfile = current;
    ASSERT_TRUE(controller.applywallpaper());
    const tbitmapex past = readbmp(world.folder() / "profile" / "past.bmp");
    slotbitmaps.with([&](tsurfaceslot& now, tsurfaceslot& before) {
        ASSERT_EQ(now.width, controller.current.width());
        ASSERT_EQ(now.height, controller.current.height());
        const auto expected = controller.current.record().data();
        EXPECT_TRUE(std::equal(now.bytes.begin(), now.bytes.end(), expected.begin()));
        ASSERT_EQ(before.width, past.width());
        const auto saved = past.record().data();
        EXPECT_TRUE(std::equal(before.bytes.begin(), before.bytes.end(), saved.begin()));
    });
}

// With the real viewer: both programs come up, the wallpaper goes over, both end.
TEST_F(panorel, TheRealViewerIsStartedAndClosedWithTheProgram) {
    world.install({"surface"});
    std::vector<std::uint32_t> broadcasts;
    platform::tmessagewindow listener([&](const platform::tmessage& m) {
        if (m.message == surfacemessage::viewerclosed ||
            m.message == surfacemessage::panorelstarted)
            broadcasts.push_back(m.message);
        return std::int64_t{0};
    });
    const pid_t child = spawn(world.folder() / "panorel", {folder.string(), "-autoclose"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(waitfor(child, 120s), 0);
    // The viewer plays its closing effects and ends on its own.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (platform::readpublishedhandle(viewerpublication) != -1 &&
           std::chrono::steady_clock::now() < end)
        platform::tmessageport::current().waitandpump(50ms);
    EXPECT_EQ(platform::readpublishedhandle(viewerpublication), -1);
    ASSERT_FALSE(broadcasts.empty());
    EXPECT_EQ(broadcasts.front(), surfacemessage::panorelstarted);
    EXPECT_NE(world.readprofile("profile_mainform").find("hwnd,"), std::string::npos);
    EXPECT_NE(world.readprofile("profile_surfaceform").find("fps,"), std::string::npos);
}

TEST_F(panorel, ASecondStartHandsItsPathsOverAndEndsAtOnce) {
    const pid_t first = spawn(world.folder() / "panorel", {});
    ASSERT_GT(first, 0);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (platform::readpublishedhandle("Panorel") == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const std::int64_t window = platform::readpublishedhandle("Panorel");
    ASSERT_NE(window, -1);

    const fs::path picture = folder / "second.bmp";
    const pid_t second = spawn(world.folder() / "panorel", {picture.string()});
    EXPECT_EQ(waitfor(second, 30s), 0);
    // The running one showed it: it is the last wallpaper written when it closes.
    platform::sendmessage(window, surfacemessage::close);
    EXPECT_EQ(waitfor(first, 60s), 0);
    EXPECT_NE(
        world.readprofile("profile_mainform").find("lastwallpaperfilename," + picture.string()),
        std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
