/*
 * Tests ttimerex timers together with runontimerthread. All ticks arrive from real threads, so
 * eventually polls a condition every 1 ms up to a bound (5 s by default) instead of sleeping for a
 * guessed time. The cases cover how periods are clamped, when start and stop succeed, that every
 * timer shares one timer thread, one-shot timers, stop waiting for a running handler, a handler
 * restarting its own timer, how a coarse resolution groups wake-ups without losing or reordering
 * ticks, and startafter.
 */
#include "platform/timerex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using platform::TTimerEventType;
using platform::ttimerex;

namespace {
// Waits (bounded) until a condition holds; timers are real, so tests poll instead of sleeping
// for a guessed time.
template <class F> bool eventually(F condition, std::chrono::milliseconds bound = 5s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

TEST(ttimerex, PeriodsAreClampedToTheDeviceRange) {
    ttimerex timer;
    EXPECT_EQ(timer.Delay(), ttimerex::maximumperiod);
    EXPECT_EQ(timer.Resolution(), ttimerex::minimumperiod);
    EXPECT_EQ(timer.EventType, TTimerEventType::PERIODIC);
    struct row {
        int given, stored;
    };
    // Every given value lands in 1 to 1000000 for both the delay and the resolution: 0 and -5
    // become 1, and 1000001 becomes 1000000.
    for (row r : {row{0, 1}, row{-5, 1}, row{1, 1}, row{30, 30}, row{1000000, 1000000},
                  row{1000001, 1000000}}) {
        timer.setDelay(r.given);
        timer.setResolution(r.given);
        EXPECT_EQ(timer.Delay(), r.stored) << r.given;
        EXPECT_EQ(timer.Resolution(), r.stored) << r.given;
    }
}

// start fails when there is no OnTimer handler or the timer is already running, and stop fails
// once the timer has stopped.
TEST(ttimerex, StartNeedsAHandlerAndAStoppedTimer) {
    ttimerex timer;
    timer.setDelay(1000);
    EXPECT_FALSE(timer.start());
    EXPECT_FALSE(timer.running());
    timer.OnTimer = [](ttimerex&) {};
    EXPECT_TRUE(timer.start());
    EXPECT_TRUE(timer.running());
    EXPECT_FALSE(timer.start());
    EXPECT_TRUE(timer.stop());
    EXPECT_FALSE(timer.stop());
    EXPECT_FALSE(timer.running());
}

TEST(ttimerex, EveryTimerTicksOnTheOneSharedThread) {
    ttimerex a, b;
    std::atomic<int> ticksa = 0, ticksb = 0;
    std::promise<std::thread::id> ida, idb;
    a.setDelay(2);
    b.setDelay(3);
    // Only the first tick fulfils each promise, because a second set_value would throw.
    a.OnTimer = [&](ttimerex& sender) {
        EXPECT_EQ(&sender, &a);
        EXPECT_TRUE(ttimerex::ontimerthread());
        if (++ticksa == 1)
            ida.set_value(std::this_thread::get_id());
    };
    b.OnTimer = [&](ttimerex&) {
        if (++ticksb == 1)
            idb.set_value(std::this_thread::get_id());
    };
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(eventually([&] { return ticksa > 5 && ticksb > 5; }));
    a.stop();
    b.stop();
    const auto thread = ida.get_future().get();
    EXPECT_EQ(thread, idb.get_future().get());
    EXPECT_NE(thread, std::this_thread::get_id());
    // ontimerthread tells the timer thread apart: it held inside the handler and is false here on
    // the test thread.
    EXPECT_FALSE(ttimerex::ontimerthread());
}

TEST(ttimerex, OneShotTicksOnceAndStops) {
    ttimerex timer;
    std::atomic<int> ticks = 0;
    timer.EventType = TTimerEventType::ONESHOT;
    timer.setDelay(1);
    timer.OnTimer = [&](ttimerex&) { ++ticks; };
    ASSERT_TRUE(timer.start());
    // A one-shot timer stops running by itself after one tick, and 20 ms later it has still ticked
    // only once.
    ASSERT_TRUE(eventually([&] { return !timer.running(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(timer.start()); // a finished one-shot can be started again
    ASSERT_TRUE(eventually([&] { return ticks == 2; }));
}

TEST(ttimerex, StopWaitsForARunningHandler) {
    ttimerex timer;
    std::atomic<bool> inside = false, finished = false;
    std::atomic<int> ticks = 0;
    timer.setDelay(1);
    timer.OnTimer = [&](ttimerex&) {
        ++ticks;
        inside = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    };
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    // stop returns only after the 50 ms handler has returned. The tick count unchanged 20 ms later
    // shows that no tick follows a stop.
    EXPECT_TRUE(timer.stop());
    EXPECT_TRUE(finished); // the handler had returned before stop did
    const int seen = ticks;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, seen);
}

TEST(ttimerex, AHandlerMayStopAndRestartItsOwnTimer) {
    // The render timer stops itself at each tick and starts again when the frame is done.
    ttimerex timer;
    std::atomic<int> ticks = 0;
    timer.setDelay(1);
    // A handler can stop and restart its own timer without deadlock. After five ticks it stops
    // restarting, and the timer stays stopped.
    timer.OnTimer = [&](ttimerex& self) {
        EXPECT_TRUE(self.stop());
        if (++ticks < 5) {
            EXPECT_TRUE(self.start());
        }
    };
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(eventually([&] { return ticks == 5; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer.running());
}

TEST(ttimerex, WorkRunsOnTheTimerThreadAndFailuresComeBack) {
    // Each runontimerthread call returns only after its work has run, which is why first and
    // second can be read right away. A nested call made from the timer thread runs inline, and an
    // exception thrown by the work reaches the caller.
    ttimerex timer; // keeps the thread alive so both calls meet the same one
    std::thread::id first, second;
    platform::runontimerthread([&] { first = std::this_thread::get_id(); });
    platform::runontimerthread([&] {
        second = std::this_thread::get_id();
        bool nested = false;
        platform::runontimerthread([&] { nested = true; }); // runs at once, no deadlock
        EXPECT_TRUE(nested);
    });
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_THROW(platform::runontimerthread([] { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

TEST(ttimerex, ACoarseResolutionSharesWakeUpsButLosesAndReordersNoTick) {
    using clock = std::chrono::steady_clock;
    // A fine 10 ms timer allowed to be 300 ms late, and an exact 250 ms one that reads it.
    ttimerex fine, exact;
    std::vector<clock::time_point> fineticks;
    std::vector<std::pair<clock::time_point, std::size_t>> seen;
    std::mutex guard;
    fine.setDelay(10);
    // A resolution of 300 ms lets fine ticks be delayed up to that much, so several due ticks can
    // be delivered in one wake-up.
    fine.setResolution(300);
    fine.OnTimer = [&](ttimerex&) {
        std::lock_guard lock(guard);
        fineticks.push_back(clock::now());
    };
    exact.setDelay(250);
    exact.OnTimer = [&](ttimerex&) {
        std::lock_guard lock(guard);
        seen.emplace_back(clock::now(), fineticks.size());
    };
    const auto finestart = clock::now();
    ASSERT_TRUE(fine.start());
    ASSERT_TRUE(exact.start());
    const auto exactstart = clock::now();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(guard);
        return seen.size() >= 4;
    }));
    exact.stop();
    fine.stop();
    std::lock_guard lock(guard);
    // Every fine tick due before an exact tick was delivered before it, none after it.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
            exactstart + std::chrono::milliseconds(250 * (i + 1)) - finestart);
        // due is the time from the fine timer's start to the exact timer's i-th tick. For i = 0
        // with the two starts 1 ms apart, due = 251 ms and expected = 25, so the count seen must
        // lie between 24 and 26.
        const auto expected = static_cast<std::size_t>(due.count() / 10);
        EXPECT_GE(seen[i].second + 1, expected) << i;
        EXPECT_LE(seen[i].second, expected + 1) << i;
    }
    // About a hundred ticks in a second, arriving in a handful of bursts.
    int bursts = 1;
    // A gap over 5 ms between two fine ticks starts a new burst. About 100 ticks in roughly a
    // second must come in at most 12 bursts.
    for (std::size_t i = 1; i < fineticks.size(); ++i)
        if (fineticks[i] - fineticks[i - 1] > 5ms)
            ++bursts;
    EXPECT_GE(fineticks.size(), 90u);
    EXPECT_LE(bursts, 12) << fineticks.size() << " ticks";
}

TEST(ttimerex, StartAfterSetsOnlyTheFirstWait) {
    ttimerex timer;
    std::atomic<int> ticks = 0;
    timer.setDelay(100000);
    timer.OnTimer = [&](ttimerex&) { ++ticks; };
    // startafter sets only the first wait to 5 ms. With a delay of 100000 ms, no second tick comes
    // within 50 ms, and a second startafter fails while the timer runs.
    ASSERT_TRUE(timer.startafter(5));
    EXPECT_FALSE(timer.startafter(5));
    ASSERT_TRUE(eventually([&] { return ticks == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer.Delay(), 100000);
}
