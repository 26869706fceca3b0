/*
 * Tests the diagnostic line writer against a fake monitor and the real monitor program. A monitor
 * publishes a window under "Stdout" and a comma-separated list of slot window handles in the
 * "StdoutFace" mapping; readmonitorhandles must be called before writeline can find them.
 * writeline puts each line into the first empty slot's window text and sends diagnosticlinemessage
 * with that slot's index as wparam. The fake monitor never empties its slots, so with the 12 slots
 * these tests expect, the thirteenth line is dropped; it also records every index it is told
 * about.
 */
#include "../platform/peerprocess.h"

#include "common/bitmapex.h"
#include "common/blureffect.h"
#include "common/diagnosticlines.h"
#include "common/rgbnoiseeffect.h"
#include "common/rotateeffect.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/windowpublication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Pumps the calling thread's port until the condition holds or five seconds pass.
template <typename condition> bool pumpuntil(condition done) {
    // Pumping, not sleeping, is needed because the messages waited for are delivered to windows
    // owned by the calling thread.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        tmessageport::current().waitandpump(20ms);
    }
    return true;
}

// A monitor that never takes its lines: its windows live on a thread of their own, and it only
// records which slots it was told about.
class tstuckmonitor {
public:
    // The windows are created, published and pumped on the monitor's own thread. The constructor
    // spins until ready, so a test's readmonitorhandles always sees the published names. With
    // firstslotmissing, "-1" is listed instead of slot 0's handle.
    explicit tstuckmonitor(bool firstslotmissing = false) {
        std::atomic<bool> ready{false};
        thread_ = std::thread([&, firstslotmissing] {
            tmessagewindow window([this](const tmessage& m) -> std::int64_t {
                if (m.message == diagnosticlinemessage) {
                    std::lock_guard lock(mutex_);
                    notified_.push_back(static_cast<int>(m.wparam));
                }
                return 0;
            });
            std::vector<std::unique_ptr<tmessagewindow>> slotwindows;
            std::string face;
            for (int i = 0; i < diagnosticslotcount; ++i) {
                slotwindows.push_back(std::make_unique<tmessagewindow>(
                    tmessagehandler{}, tmessagewindow::tkind::child));
                slothandles_.push_back(slotwindows.back()->handle());
                face += (i ? "," : "") +
                        std::string(i == 0 && firstslotmissing
                                        ? "-1"
                                        : std::to_string(slotwindows.back()->handle()));
            }
            twindowpublication publication("Stdout", window.handle());
            tnamedmapping facemapping = tnamedmapping::create("StdoutFace", 256);
            // Copies the terminating NUL too; the face string must fit in the 256-byte mapping.
            std::memcpy(facemapping.map(true).data(), face.c_str(), face.size() + 1);
            ready = true;
            while (!stop_)
                tmessageport::current().waitandpump(10ms);
        });
        while (!ready)
            std::this_thread::sleep_for(1ms);
    }
    ~tstuckmonitor() { close(); }
    void close() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<int> notified() {
        std::lock_guard lock(mutex_);
        return notified_;
    }
    // Filled on the monitor thread before ready is set, then only read by the test thread.
    std::vector<std::int64_t> slothandles_;

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> notified_;
};

// Only sleeps, because the fake monitor's windows are pumped by its own thread.
template <typename condition> bool waituntil(condition done) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// With no monitor published, writeline must return without throwing.
TEST(diagnosticlines, withoutamonitorlinesaredropped) {
    readmonitorhandles();
    writeline("{Panorel} - Boot up");
    SUCCEED();
}

TEST(diagnosticlines, linesfillthefirstemptyslotsandthethirteenthislost) {
    tstuckmonitor monitor;
    readmonitorhandles();
    for (int i = 0; i < 13; ++i)
        writeline("{Panorel} - line " + std::to_string(i));
    for (int i = 0; i < diagnosticslotcount; ++i)
        EXPECT_EQ(getwindowtext(monitor.slothandles_[i]), "{Panorel} - line " + std::to_string(i));
    ASSERT_TRUE(waituntil([&] { return monitor.notified().size() >= 12; }));
    // The extra 50 ms lets a notification for the thirteenth line arrive if one were sent, so the
    // exact comparison below would catch it.
    std::this_thread::sleep_for(50ms);
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(monitor.notified(), expected);

    // Once its windows are gone the monitor's handle is stale and nothing is written.
    monitor.close();
    writeline("{Panorel} - after");
    EXPECT_FALSE(iswindow(monitor.slothandles_[0]));
}

// Slot 0 is listed as "-1". Both lines still notify index 0 and slot 1 stays empty, so the writer
// does not move on to the next slot.
TEST(diagnosticlines, aslotthatisnotawindowstillnamesitsindex) {
    tstuckmonitor monitor(true);
    readmonitorhandles();
    writeline("{Orbel Surface} - Boot up");
    writeline("{Orbel Surface} - Boot up");
    ASSERT_TRUE(waituntil([&] { return monitor.notified().size() >= 2; }));
    EXPECT_EQ(monitor.notified(), (std::vector<int>{0, 0}));
    EXPECT_EQ(getwindowtext(monitor.slothandles_[1]), "");
}

// Every effect writes its line first, also when its value leaves the picture alone; only RGB
// noise stays silent when it has nothing to do.
TEST(diagnosticlines, effectsWriteTheirLineEvenWhenTheyChangeNothing) {
    tstuckmonitor monitor;
    readmonitorhandles();
    tbitmapex picture;
    // Rotating by 0 and blurring by 0 still write their lines; RGB noise at 0 writes none, so slot
    // 2 holds the second rotation's line.
    rotate(picture, 0);
    blur(picture, 0);
    rgbnoise(picture, 0);
    rotate(picture, 45);
    EXPECT_EQ(getwindowtext(monitor.slothandles_[0]), "{RiraroroRE} - Execute Rotate Effecter");
    EXPECT_EQ(getwindowtext(monitor.slothandles_[1]), "{RiraroroRE} - Execute Blur Effecter");
    EXPECT_EQ(getwindowtext(monitor.slothandles_[2]), "{RiraroroRE} - Execute Rotate Effecter");
    EXPECT_EQ(getwindowtext(monitor.slothandles_[3]), "");
    EXPECT_EQ(picture.width(), 1);
}

// The real monitor program: it announces itself to our main window, which re-reads the handles,
// and then prints every line with a time stamp, in order.
TEST(diagnosticlines, themonitorprogramprintseachline) {
    int rereads = 0;
    // The monitor program's announcement arrives on this thread's main window, which then re-reads
    // the handles before lines are written.
    tmessagewindow mainwindow([&](const tmessage& m) -> std::int64_t {
        if (m.message == rereadmonitormessage) {
            ++rereads;
            readmonitorhandles();
        }
        return 0;
    });
    tpeerprocess monitor({}, PANOREL_BINARY_DIR "/bin/diagnosticmonitor");
    ASSERT_TRUE(pumpuntil([&] { return rereads > 0; }));
    EXPECT_FALSE(monitor.expect("diagnosticmonitor: watching").empty());
    // "HH:MM:SS.mmm " before the line.
    auto stamped = [](const std::string& printed) {
        // The stamp is 13 characters, so substr(13) below is the line exactly as written.
        const std::string shape = "dd:dd:dd.ddd ";
        if (printed.size() < shape.size())
            return false;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(printed[i]))
                                : printed[i] != shape[i])
                return false;
        }
        return true;
    };
    // Includes a non-ASCII line to check that it reaches the printout byte for byte.
    for (const char* line : {"{Panorel} - Boot up - Orbel Mode", "{SDC Thread} - Execute SDC",
                             "{RiraroroRE} - Execute Blur Effecter", "日本語の行 (Error)"}) {
        writeline(line);
        std::string printed = monitor.readline();
        ASSERT_TRUE(stamped(printed)) << printed;
        EXPECT_EQ(printed.substr(13), line);
    }
}

// A monitor that has stopped answering (here: stopped by a signal) costs the writer a moment,
// never a hang; once it runs again, lines reach it again.
TEST(diagnosticlines, ahungmonitordoesnotholdthewriter) {
    tpeerprocess monitor({}, PANOREL_BINARY_DIR "/bin/diagnosticmonitor");
    ASSERT_FALSE(monitor.expect("diagnosticmonitor: watching").empty());
    readmonitorhandles();
    ::kill(monitor.pid(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    writeline("{Panorel} - lost while the monitor is stopped");
    // The write must give up in under 2 s instead of waiting for the stopped monitor.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::kill(monitor.pid(), SIGCONT);
    // Gives the resumed monitor time to run again before the next line is written.
    std::this_thread::sleep_for(100ms);
    writeline("{Panorel} - after");
    std::string printed;
    // Up to three lines are read, because the line written while stopped may still be printed
    // before "after".
    for (int i = 0; i < 3 && printed.find("after") == std::string::npos; ++i)
        printed = monitor.readline();
    EXPECT_NE(printed.find("{Panorel} - after"), std::string::npos) << printed;
}

} // namespace
