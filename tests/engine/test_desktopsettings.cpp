/*
 * Checks the desktop settings writers against a scratch registry, and the desktop colour thread
 * against a queue the test pumps itself. scratchregistry points the registry at its scratch folder
 * for one test and clears it on destruction. Keys are written and read back with mixed letter
 * case, so key lookup is shown to ignore case.
 */
#include "engine/desktopsettings.h"
#include "engine/sdcthread.h"
#include "platform/desktopcolor.h"
#include "platform/registry.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace {

using platform::thive;

// A scratch folder that also holds the registry store.
struct scratchregistry {
    scratchdirectory dir;
    scratchregistry() { platform::setregistrydirectory(dir / "registry"); }
    ~scratchregistry() { platform::setregistrydirectory({}); }
    std::optional<std::string> value(std::string_view key, std::string_view name) const {
        return platform::tregistry().readstring(thive::currentuser, key, name);
    }
};

TEST(desktopsettings, writesPlacementValuesAsStrings) {
    scratchregistry registry;
    // Tiling and both origins are stored as decimal strings, and the style is fixed at 0.
    desktopsettings::writeplacement(true, 12, -3);
    EXPECT_EQ(registry.value("control panel\\Desktop", "TileWallpaper"), "1");
    EXPECT_EQ(registry.value("Control Panel\\desktop", "WallPaperOriginX"), "12");
    EXPECT_EQ(registry.value("Control Panel\\desktop", "WallPaperOriginY"), "-3");
    EXPECT_EQ(registry.value("Control Panel\\desktop", "WallPaperStyle"), "0");
    desktopsettings::writeplacement(false, 1, 2);
    desktopsettings::writeoriginx(0);
    desktopsettings::writeoriginy(0);
    EXPECT_EQ(registry.value("Control Panel\\desktop", "TileWallpaper"), "0");
    EXPECT_EQ(registry.value("Control Panel\\desktop", "WallPaperOriginX"), "0");
    EXPECT_EQ(registry.value("Control Panel\\desktop", "WallPaperOriginY"), "0");
}

TEST(desktopsettings, setsTheColourOnlyWhenItChanges) {
    scratchregistry registry;
    // Nothing stored: the standard teal is the current colour, so setting it writes nothing.
    EXPECT_FALSE(desktopsettings::setdesktopcolor(0x808000));
    EXPECT_FALSE(registry.value("control panel\\colors", "Background"));
    EXPECT_TRUE(desktopsettings::setdesktopcolor(0x0000FF));
    // The colour is stored as three numbers with a trailing space. 0x0000FF gives 255 0 0, so the
    // low byte is read first.
    EXPECT_EQ(registry.value("control panel\\colors", "Background"), "255 0 0 ");
    EXPECT_TRUE(desktopsettings::setdesktopcolor(0));
    EXPECT_EQ(registry.value("control panel\\colors", "Background"), "0 0 0 ");
    EXPECT_FALSE(desktopsettings::setdesktopcolor(0));
}

// Completions reach the owner's thread through a queue that the test pumps, as a user interface
// would.
class mainqueue {
public:
    void post(std::function<void()> f) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(f));
    }
    // Takes one task under the lock but runs it outside the lock, so a task may post again without
    // deadlock. Returns false when the queue is empty.
    bool pump() {
        std::function<void()> f;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return false;
            f = std::move(queue_.front());
            queue_.pop_front();
        }
        f();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

TEST(sdcthread, idleUntilTheCompletionRanOnTheOwnersThread) {
    scratchregistry registry;
    std::atomic<bool> idle = true;
    mainqueue queue;
    {
        // The second argument is how tsdcthread hands its completion to the owner's thread; here
        // it only queues it.
        tsdcthread sdc(idle, [&queue](std::function<void()> f) { queue.post(std::move(f)); });
        sdc.executesdc(0x00FF00);
        EXPECT_FALSE(idle);
        // A second request waits for the first thread, so both completions arrive in turn.
        sdc.executesdc(0xFF0000);
        EXPECT_FALSE(idle);
    }
    // After the scope both completions are queued but none has run, so idle can only turn true
    // while the test pumps.
    EXPECT_FALSE(idle) << "the flag turned true off the owner's thread";
    int completions = 0;
    while (queue.pump())
        ++completions;
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(idle);
    // The later request is applied last, so the desktop ends with the second colour.
    EXPECT_EQ(platform::desktopcolor(), 0xFF0000);
}

} // namespace
