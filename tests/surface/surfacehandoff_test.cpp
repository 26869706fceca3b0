#include "surface/pseudorandom.h"
#include "surface/surfacemessages.h"
#include "surface/surfacereceiver.h"
#include "surface/surfacesender.h"

#include "common/bitmapex.h"

#include "platform/applicationdirectory.h"
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/runtimedirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every run gets named objects of its own.
const bool isolated = [] {
    ::setenv(platform::namespacevariable, ("surfacehandoff-" + std::to_string(::getpid())).c_str(),
             1);
    return true;
}();

std::vector<std::uint8_t> pixels(int width, int height, int seed) {
    std::vector<std::uint8_t> bytes(tsurfaceslot::strideof(width) * height);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

// The receiving side on this thread's window; the sending side on another thread, as two
// programs would be.
struct receiving {
    receiving() : receiver(slotbitmaps) {
        window.sethandler([this](const platform::tmessage& m) {
            bottoms.push_back(m.message == platform::wmtobottom);
            if (m.message == platform::wmtobottom)
                return std::int64_t{0};
            log.push_back({m.message, m.wparam});
            receiver.handle(m.message, m.wparam, m.lparam);
            return std::int64_t{0};
        });
        receiver.ontransfercomplete = [this] { ++transfers; };
    }
    template <class F> void whilesending(F send) {
        std::atomic<bool> done = false;
        std::thread sender([&] {
            send();
            done = true;
        });
        while (!done)
            platform::tmessageport::current().waitandpump(10ms);
        sender.join();
        // The move to the bottom is posted: it arrives after the sends.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (static_cast<int>(std::count(bottoms.begin(), bottoms.end(), true)) < transfers &&
               std::chrono::steady_clock::now() < end)
            platform::tmessageport::current().waitandpump(10ms);
    }
    tsurfaceslots slotbitmaps;
    tsurfacereceiver receiver;
    platform::tmessagewindow window;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> log; // without the moves to the bottom
    std::vector<bool> bottoms; // for every message: whether it moved the window to the bottom
    int transfers = 0;
};

} // namespace

TEST(surfacehandoff, ATransferDeliversBothSlotsExactly) {
    ASSERT_TRUE(isolated);
    receiving viewer;
    const auto current = pixels(130, 7, 1), past = pixels(3, 2, 2);
    viewer.whilesending([&] {
        sendsurface(viewer.window.handle(), {130, 7, current}, {3, 2, past});
    });
    EXPECT_EQ(viewer.transfers, 1);
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.width, 130);
        EXPECT_EQ(first.height, 7);
        EXPECT_EQ(first.bytes.size(), 392u * 7); // stride 392 for 130 pixels
        EXPECT_EQ(first.bytes, current);
        EXPECT_EQ(second.bytes, past);
    });
    using P = std::pair<std::uint32_t, std::uint64_t>;
    EXPECT_EQ(viewer.log, (std::vector<P>{{0x06A2, 0}, {0x06A0, 0}, {0x06A2, 1}, {0x06A0, 1}}));
    EXPECT_EQ(viewer.bottoms, (std::vector<bool>{false, false, false, false, true}));
    // Nothing is left behind: the sender closed the block after each slot.
    EXPECT_FALSE(platform::tnamedmapping::open(surfacemappingname));
}

TEST(surfacehandoff, TwoQuickTransfersArriveWholeAndInOrder) {
    receiving viewer;
    const auto a = pixels(64, 64, 3), b = pixels(32, 16, 4), c = pixels(128, 128, 5);
    viewer.whilesending([&] {
        sendsurface(viewer.window.handle(), {64, 64, a}, {32, 16, b});
        sendsurface(viewer.window.handle(), {128, 128, c}, {64, 64, a});
    });
    EXPECT_EQ(viewer.transfers, 2);
    ASSERT_EQ(viewer.log.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(viewer.log[i].first, i % 2 == 0 ? 0x06A2u : 0x06A0u);
        EXPECT_EQ(viewer.log[i].second, i / 2 % 2);
    }
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.bytes, c);
        EXPECT_EQ(second.bytes, a);
    });
}

namespace {
// A 24-bit BMP file of 2 x 2 pixels; top-down when `topdown`.
std::string twobytwo(bool topdown) {
    std::string file = "BM";
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(14 + 40 + 16, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(2, 4);
    put(topdown ? static_cast<std::uint32_t>(-2) : 2u, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(16, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    // First stored row: blue, green; second: red, white (each padded to 8 bytes).
    file += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
    file += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
    return file;
}
} // namespace

TEST(surfacehandoff, BitmapsTravelAs24BitBottomUpRows) {
    tbitmapex bottomup, topdown, indexed;
    std::istringstream a(twobytwo(false)), b(twobytwo(true));
    bottomup.loadfromstream(a);
    topdown.loadfromstream(b);
    indexed.setwidth(3);
    indexed.setheight(2);
    indexed.setbitcount(8);
    indexed.setcolourcount(2);
    indexed.setpaletteentry(1, 0x0000FF); // red as 0x00BBGGRR
    indexed.setpixel(0, 0, 1);            // top-left
    receiving viewer;
    viewer.whilesending([&] { sendsurface(viewer.window.handle(), bottomup, topdown); });
    const std::vector<std::uint8_t> filerows(bottomup.record().data().begin(),
                                             bottomup.record().data().end());
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.bytes, filerows);
        // The top-down file's rows arrive turned: its second stored row comes first.
        std::vector<std::uint8_t> turned(filerows.begin() + 8, filerows.end());
        turned.insert(turned.end(), filerows.begin(), filerows.begin() + 8);
        EXPECT_EQ(second.bytes, turned);
    });
    viewer.whilesending([&] { sendsurface(viewer.window.handle(), indexed, bottomup); });
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot&) {
        // 3 pixels of 8 bits became rows of 12 bytes; the top-left red pixel starts the second.
        EXPECT_EQ(first.width, 3);
        ASSERT_EQ(first.bytes.size(), 24u);
        EXPECT_EQ(std::vector<std::uint8_t>(first.bytes.begin() + 12, first.bytes.begin() + 15),
                  (std::vector<std::uint8_t>{0, 0, 255}));
        EXPECT_EQ(std::count(first.bytes.begin(), first.bytes.end(), 0), 24 - 1);
    });
    EXPECT_EQ(viewer.transfers, 2);
    EXPECT_EQ(std::count(viewer.bottoms.begin(), viewer.bottoms.end(), true), 2);
}

TEST(surfacehandoff, AReceiverNeverTakesMoreThanASlotHolds) {
    receiving viewer;
    viewer.whilesending([&] {
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 0,
                              sizeword(2, 2));
        auto block = platform::tnamedmapping::create(surfacemappingname, 4096);
        auto view = block.map(true);
        std::memset(view.data(), 0xAB, view.size());
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 0, 4096);
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 5, 4096);
        // A count past the block's end maps nothing: the slot keeps its pixels.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 1,
                              sizeword(1, 1));
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 1, 1 << 20);
    });
    viewer.slotbitmaps.with([](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.bytes, std::vector<std::uint8_t>(16, 0xAB));
        EXPECT_EQ(second.bytes, std::vector<std::uint8_t>(4, 0));
    });
    EXPECT_EQ(viewer.transfers, 0);
    // A size word of 65535 × 65535 (12.9 GB) is refused without taking the memory: the slot is
    // left empty and the next bytes have nowhere to go.
    viewer.whilesending([&] {
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 0,
                              sizeword(65535, 65535));
        auto block = platform::tnamedmapping::create(surfacemappingname, 4096);
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 0, 4096);
    });
    viewer.slotbitmaps.with([](const tsurfaceslot& first, const tsurfaceslot&) {
        EXPECT_EQ(first.width, 0);
        EXPECT_EQ(first.height, 0);
        EXPECT_TRUE(first.bytes.empty());
    });
}

TEST(surfacehandoff, AppletPicturesArriveUnscrambled) {
    receiving viewer;
    std::vector<std::uint8_t> got;
    int w = 0, h = 0, refused = 0, enabled = 0;
    viewer.receiver.onsakurapicture = [&](std::span<const std::uint8_t> bmp, int width,
                                          int height) {
        got.assign(bmp.begin(), bmp.end());
        w = width;
        h = height;
        return true;
    };
    viewer.receiver.onvarircommand = [&](bool on) { on ? ++enabled : ++refused; };
    const auto file =
        std::filesystem::temp_directory_path() / ("applet" + std::to_string(::getpid()));
    std::vector<std::uint8_t> plain{'B', 'M', 9, 8, 7, 6, 5};
    auto scrambled = plain;
    unscramble(scrambled);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(scrambled.data()),
               static_cast<std::streamsize>(scrambled.size()));
    viewer.whilesending([&] {
        const std::string name = file.string();
        auto block = platform::tnamedmapping::create(sakuramappingname, name.size() + 1);
        auto view = block.map(true);
        std::memcpy(view.data(), name.c_str(), name.size() + 1);
        platform::sendmessage(viewer.window.handle(), surfacemessage::appletpicture, 2,
                              sizeword(16, 36));
        // No "VarirFilename" block: the Varir command is switched off, silently.
        platform::sendmessage(viewer.window.handle(), surfacemessage::appletpicture, 0,
                              sizeword(16, 16));
        // A name that is no regular file (an endless one here) is refused the same way.
        auto endless = platform::tnamedmapping::create(varirmappingname, 16);
        auto text = endless.map(true);
        std::memcpy(text.data(), "/dev/zero", 10);
        platform::sendmessage(viewer.window.handle(), surfacemessage::appletpicture, 0,
                              sizeword(16, 16));
    });
    EXPECT_EQ(got, plain);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 36);
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(enabled, 0);
    std::filesystem::remove(file);
}

TEST(surfacehandoff, TheRealViewerStartsPublishesAndClosesAfterItsEffects) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("surfaceviewer" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::filesystem::path(PANOREL_BINARY_DIR) / "bin" / "surface",
                               dir / "surface", std::filesystem::copy_options::overwrite_existing);
    // Broadcasts reach every top-level window: this one listens for the viewer's.
    std::vector<std::uint32_t> broadcasts;
    platform::tmessagewindow listener([&](const platform::tmessage& m) {
        if (m.message == surfacemessage::viewerclosed || m.message == surfacemessage::viewergone)
            broadcasts.push_back(m.message);
        return std::int64_t{0};
    });
    EXPECT_EQ(startviewer(dir / "missing"), -1);
    const std::int64_t viewer = startviewer(dir);
    ASSERT_NE(viewer, -1);
    EXPECT_EQ(platform::getwindowtext(viewer), "Vantora Orbel Surface");
    const auto picture = pixels(256, 128, 9);
    sendsurface(viewer, {256, 128, picture}, {256, 128, picture});

    platform::sendmessage(viewer, surfacemessage::close);
    // The first close request plays the black-out; the window is still there.
    EXPECT_TRUE(platform::iswindow(viewer));
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (platform::iswindow(viewer) && std::chrono::steady_clock::now() < end)
        platform::tmessageport::current().waitandpump(20ms);
    EXPECT_FALSE(platform::iswindow(viewer));
    const auto drain = std::chrono::steady_clock::now() + 2s;
    while (broadcasts.size() < 2 && std::chrono::steady_clock::now() < drain)
        platform::tmessageport::current().waitandpump(20ms);
    EXPECT_EQ(broadcasts, (std::vector<std::uint32_t>{surfacemessage::viewerclosed,
                                                      surfacemessage::viewergone}));
    std::ifstream profile(dir / "profile" / "profile_surfaceform", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(profile), {}};
    EXPECT_NE(saved.find("fps,30"), std::string::npos) << saved;
    std::filesystem::remove_all(dir);
}
