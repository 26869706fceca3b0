#include "surface/framepacer.h"
#include "surface/pseudorandom.h"
#include "surface/surfacesettings.h"
#include "surface/surfaceslots.h"

#include "common/profiler.h"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

TEST(tframepacer, DelayFollowsTheTargetRate) {
    // round(1000 / n × (1 − n × 0.003)): 15 frames per second give 63.67, which rounds to 64.
    struct row {
        int target, delay;
    };
    for (row r :
         {row{1, 997}, row{10, 97}, row{15, 64}, row{20, 47}, row{30, 30}, row{60, 14}, row{0, 30}})
        EXPECT_EQ(tframepacer::delayfor(r.target), r.delay) << r.target;
}

TEST(tframepacer, ALateTickSkipsTheFramesItMissed) {
    tframepacer pacer;
    pacer.setdelay(30);
    pacer.started(0);
    EXPECT_TRUE(pacer.tick(30));
    EXPECT_TRUE(pacer.tick(90)); // two periods is still accepted
    // Five periods late: this tick and the next three draw nothing, then frames resume.
    std::vector<bool> drawn;
    std::int64_t now = 90 + 150;
    drawn.push_back(pacer.tick(now));
    for (int i = 0; i < 5; ++i)
        drawn.push_back(pacer.tick(now += 30));
    EXPECT_EQ(drawn, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST(tframepacer, ResumingFromThePausedRateSkipsNothing) {
    tframepacer pacer;
    pacer.setdelay(tframepacer::delayfor(1));
    pacer.started(0);
    EXPECT_TRUE(pacer.tick(997));
    // Rendering is switched back on 600 ms after the last paused frame.
    pacer.setdelay(tframepacer::delayfor(30));
    pacer.started(1597);
    EXPECT_TRUE(pacer.tick(1627));
    EXPECT_EQ(pacer.skipping(), 0);
}

TEST(tframepacer, TheNextTickKeepsThePeriodWhateverTheFrameCost) {
    tframepacer pacer;
    pacer.setdelay(30);
    pacer.started(0);
    // Work done at `done` after the tick due at `due`: the wait until the next one.
    struct row {
        std::int64_t done;
        int wait;
    };
    // A 22 ms frame, a tick 5 ms late, a frame longer than the period, then back in step.
    for (row r : {row{52, 8}, row{65, 25}, row{125, 1}, row{140, 16}, row{180, 6}})
        EXPECT_EQ(pacer.restartdelay(r.done), r.wait) << r.done;
}

TEST(tframepacer, TicksComeAtTheTargetRateNotAtTheTimersDelay) {
    // The delays are shorter than the periods (30 ms at 30, 14 ms at 60); a machine that renders
    // in no time must still see exactly the target number of ticks in a second.
    for (int target : {30, 60, 10}) {
        tframepacer pacer;
        pacer.setrate(target, tframepacer::delayfor(target));
        pacer.started(0);
        std::int64_t now = static_cast<std::int64_t>(std::ceil(pacer.period()));
        int ticks = 0;
        for (; now <= 1000; now += pacer.restartdelay(now))
            ticks += pacer.tick(now) ? 1 : 0;
        EXPECT_EQ(ticks, target) << target;
        EXPECT_EQ(pacer.skipping(), 0) << target;
    }
}

TEST(tpseudorandom, MatchesTheRuntimeGenerator) {
    tpseudorandom r(0);
    EXPECT_EQ(r.next(256), 0u); // seed 1: 1 × 256 >> 32
    EXPECT_EQ(r.seedvalue(), 1u);
    EXPECT_EQ(r.next(1000), static_cast<std::uint32_t>((134775814ull * 1000) >> 32));
    // Scrambling twice gives the bytes back; the key stream depends on the length.
    std::vector<std::uint8_t> bytes{'B', 'M', 1, 2, 3, 4, 5};
    const auto original = bytes;
    unscramble(bytes);
    EXPECT_NE(bytes, original);
    tpseudorandom key(7);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], original[i] ^ key.next(256));
    unscramble(bytes);
    EXPECT_EQ(bytes, original);
}

TEST(tsurfaceslots, ATransferNeverWritesPastItsSlot) {
    tsurfaceslots slots;
    EXPECT_EQ(sizeword(1024, 768), 0x04000300u);
    slots.resize(0, sizeword(3, 2));
    slots.resize(2, sizeword(9, 9)); // ignored
    EXPECT_FALSE(slots.copy(2, std::vector<std::uint8_t>(4)));
    std::vector<std::uint8_t> more(100, 7);
    EXPECT_TRUE(slots.copy(0, more));
    slots.with([](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.width, 3);
        EXPECT_EQ(first.stride(), 12u);
        EXPECT_EQ(first.bytes.size(), 24u);
        EXPECT_EQ(first.bytes.back(), 7);
        EXPECT_EQ(second.bytes.size(), 0u);
    });
}

namespace {
std::filesystem::path storewith(const std::string& content) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("profile_surfaceform" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << content;
    return file;
}
} // namespace

TEST(tsurfacesettings, StoredValuesThatCannotStandTakeTheirDefaults) {
    const auto file = storewith("fps,1\r\nreversemode,1\r\nxrollrate,abc\r\nyrollrate,2.5\r\n"
                                "sakuracount,500\r\nshadowing,0\r\nhighspeedfps,30\r\n");
    {
        tprofiler profile(file.string());
        tsurfacesettings s;
        s.load(profile);
        s.loadrates(profile);
        EXPECT_EQ(s.fps, 30);
        EXPECT_EQ(s.highspeedfps, 30);
        EXPECT_EQ(s.reversemode, 0);
        EXPECT_DOUBLE_EQ(s.xrollrate, 1.0);
        EXPECT_DOUBLE_EQ(s.yrollrate, 2.5);
        EXPECT_DOUBLE_EQ(s.zrollrate, 0.25);
        EXPECT_EQ(s.sakuracount, 64);
        EXPECT_FALSE(s.shadowing);
        EXPECT_TRUE(s.sakuraenabled);
        EXPECT_EQ(s.wallpaperrenderingmode, 2);
        s.fps = 60;
        s.save(profile);
    }
    tprofiler again(file.string());
    EXPECT_EQ(again.readinteger("fps", 0), 60);
    EXPECT_EQ(again.readinteger("reversemode", 9), 0);
    EXPECT_DOUBLE_EQ(again.readreal("xrollrate", 0), 1.0);
    std::filesystem::remove(file);
}

TEST(tsurfacesettings, BackgroundColourMethods) {
    tbackcolors c{1, 2, 3};
    ASSERT_TRUE(backcolorsfor(0, 0x808000, c));
    EXPECT_EQ(c.background, 0xFF000000u);
    EXPECT_EQ(c.shadow, 0x77000000u);
    EXPECT_EQ(c.faint, 0x0E000000u);
    ASSERT_TRUE(backcolorsfor(1, 0x00332211, c)); // 0x00BBGGRR
    EXPECT_EQ(c.background, 0xFF112233u);
    EXPECT_EQ(c.shadow, 0x77112233u);
    EXPECT_EQ(c.faint, 0x20112233u);
    EXPECT_FALSE(backcolorsfor(2, 0, c));
    EXPECT_EQ(c.faint, 0x20112233u);
}
