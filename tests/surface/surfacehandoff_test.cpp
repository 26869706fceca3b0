/*
 * Tests the handoff of pictures from a sender to the viewer's receiver through window messages and
 * a named shared memory block, and the checks made on applet files and by the separate programs.
 * The receiving fixture serves a message window on the test thread and runs each send on another
 * thread. It pumps messages until the sender finishes, then until one move to the bottom has
 * arrived for each completed transfer. The tests cover exact delivery into two slots, the order of
 * back-to-back transfers, a kept and growing block, and conversion of bitmaps to 24-bit bottom-up
 * rows. They also cover the bounds on sizes and byte counts, a block shrunk mid-copy, and the
 * programs' refusals.
 */
#include "surface/appletfile.h"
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
#include "platform/windowpublication.h"
#include "tests/platform/otheruser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Fills a buffer sized as a slot stores it (row stride times height) with a pattern that depends
// on position and seed, so a shifted, truncated or swapped copy compares unequal; the cast wraps
// the value modulo 256, e.g. seed 1 gives bytes 1, 32, 63.
std::vector<std::uint8_t> pixels(int width, int height, int seed) {
    std::vector<std::uint8_t> bytes(tsurfaceslot::strideof(width) * height);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

// The receiving side on this thread's window; the sending side on another thread, as two
// programs would be.
struct receiving {
    // The receiver is handed slotbitmaps, which is declared before it and so is constructed first;
    // reordering these fields would give it an unbuilt object.
    receiving() : receiver(slotbitmaps) {
        // Every message adds one entry to bottoms. Moves to the bottom are answered 0 and kept out
        // of log and the receiver. Every other message is logged with its wparam and passed to the
        // receiver, whose answer is returned only when it handled the message.
        window.sethandler([this](const platform::tmessage& m) {
            bottoms.push_back(m.message == platform::wmtobottom);
            if (m.message == platform::wmtobottom)
                return std::int64_t{0};
            log.push_back({m.message, m.wparam});
            return receiver.handle(m.message, m.wparam, m.lparam) ? receiver.answer()
                                                                  : std::int64_t{0};
        });
        // whilesending uses this count to know how many moves to the bottom it must wait for.
        receiver.ontransfercomplete = [this] { ++transfers; };
    }
    // The window only handles messages while this thread pumps its port, so the sender runs on its
    // own thread while this loop pumps in 10 ms waits until it reports done.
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
        // After two transfers, for example, pumping goes on until two true entries are in bottoms.
        // The 5 s limit turns a lost move into a failed expectation instead of a hang.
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

// A folder of the test's own, removed at the end.
struct scratchfolder {
    // mkdtemp replaces the trailing X's in place and creates the folder, which is why the pattern
    // is a mutable string passed by its buffer.
    scratchfolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "surfacehandoff-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~scratchfolder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace

TEST(surfacehandoff, ATransferDeliversBothSlotsExactly) {
    ASSERT_TRUE(isolated);
    receiving viewer;
    // A 130-pixel width is chosen so the row needs padding: 130 x 3 = 390 bytes, rounded up to a
    // multiple of 4 gives the 392-byte stride checked below.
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
    // Each slot takes two messages, slot 0 first and then slot 1, and wparam names the slot.
    EXPECT_EQ(viewer.log, (std::vector<P>{{0x06A2, 0}, {0x06A0, 0}, {0x06A2, 1}, {0x06A0, 1}}));
    // Five entries: the four logged messages, then the one move to the bottom, which comes last
    // because it is posted.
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
    // 8 = 2 transfers x 2 slots x 2 messages each.
    ASSERT_EQ(viewer.log.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(viewer.log[i].first, i % 2 == 0 ? 0x06A2u : 0x06A0u);
        // i / 2 % 2 gives 0, 0, 1, 1, 0, 0, 1, 1: the slot number repeating for each transfer.
        EXPECT_EQ(viewer.log[i].second, i / 2 % 2);
    }
    // Only the second transfer's pictures remain in the slots.
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.bytes, c);
        EXPECT_EQ(second.bytes, a);
    });
}

// A sender object keeps its block from one transfer to the next, grows it for a larger picture,
// and still delivers every picture exactly, a smaller one after a larger one included.
TEST(surfacehandoff, AKeptBlockCarriesEveryTransferExactly) {
    receiving viewer;
    const auto a = pixels(64, 64, 6), b = pixels(32, 16, 7), c = pixels(128, 128, 8);
    {
        // One sender object is used for all three transfers, so its block outlives each send.
        tsurfacesender sender;
        struct transfer {
            int w0, h0;
            const std::vector<std::uint8_t>* first;
            int w1, h1;
            const std::vector<std::uint8_t>* second;
        };
        // The sizes go 64 x 64, then 128 x 128, which grows the block, then 32 x 16, a smaller
        // picture after a larger one.
        for (const transfer& t :
             {transfer{64, 64, &a, 32, 16, &b}, transfer{128, 128, &c, 64, 64, &a},
              transfer{32, 16, &b, 32, 16, &b}}) {
            viewer.whilesending([&] {
                sender.send(viewer.window.handle(), {t.w0, t.h0, *t.first},
                            {t.w1, t.h1, *t.second});
            });
            viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot& second) {
                // The first width is streamed so that a failure names the transfer.
                EXPECT_EQ(first.bytes, *t.first) << t.w0;
                EXPECT_EQ(second.bytes, *t.second) << t.w0;
            });
            // Between transfers, the block still exists under its name because the sender keeps
            // it.
            EXPECT_TRUE(platform::tnamedmapping::open(surfacemappingname)) << "kept";
        }
    }
    EXPECT_EQ(viewer.transfers, 3);
    EXPECT_FALSE(platform::tnamedmapping::open(surfacemappingname)); // gone with the sender
}

namespace {
// A 24-bit BMP file of 2 x 2 pixels; top-down when `topdown`.
std::string twobytwo(bool topdown) {
    // Fields are written little-endian by put, first the 14-byte file header and then the 40-byte
    // info header.
    std::string file = "BM";
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The total file size, 70 bytes: both headers plus two rows of 8 bytes (2 pixels x 3 bytes =
    // 6, padded to 8).
    put(14 + 40 + 16, 4);
    put(0, 4);
    // Pixel data starts at offset 54, straight after both headers.
    put(54, 4);
    put(40, 4);
    put(2, 4);
    // In BMP a negative height marks rows stored top to bottom; -2 is written as its 32-bit two's
    // complement.
    put(topdown ? static_cast<std::uint32_t>(-2) : 2u, 4);
    put(1, 2);
    // One plane and 24 bits per pixel.
    put(24, 2);
    put(0, 4);
    // No compression, and 16 bytes of image data; the resolution and colour-count fields stay
    // zero.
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
    // A 3 x 2 indexed bitmap of 8 bits with a two-colour palette, so the sender has to convert it
    // rather than copy rows.
    indexed.setwidth(3);
    indexed.setheight(2);
    indexed.setbitcount(8);
    indexed.setcolourcount(2);
    indexed.setpaletteentry(1, 0x0000FF); // red as 0x00BBGGRR
    indexed.setpixel(0, 0, 1);            // top-left
    receiving viewer;
    viewer.whilesending([&] { sendsurface(viewer.window.handle(), bottomup, topdown); });
    // The stored rows of the bottom-up file, 16 bytes, which should arrive unchanged.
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
        // 3 pixels x 3 bytes = 9, padded to 12 bytes per row, times 2 rows gives 24.
        ASSERT_EQ(first.bytes.size(), 24u);
        // Bytes 12 to 14 are the first pixel of the second stored row, which in bottom-up order is
        // the top row. 0, 0, 255 is red in blue-green-red byte order.
        EXPECT_EQ(std::vector<std::uint8_t>(first.bytes.begin() + 12, first.bytes.begin() + 15),
                  (std::vector<std::uint8_t>{0, 0, 255}));
        // 23 zero bytes out of 24 leave just the 255 of the red pixel non-zero: the other pixels
        // and the padding are all zero.
        EXPECT_EQ(std::count(first.bytes.begin(), first.bytes.end(), 0), 24 - 1);
    });
    EXPECT_EQ(viewer.transfers, 2);
    // One move to the bottom for each of the two transfers.
    EXPECT_EQ(std::count(viewer.bottoms.begin(), viewer.bottoms.end(), true), 2);
}

TEST(surfacehandoff, AReceiverNeverTakesMoreThanASlotHolds) {
    receiving viewer;
    viewer.whilesending([&] {
        // Slot 0 becomes 2 x 2: a stride of 6 bytes rounded up to 8, times 2 rows, is 16 bytes,
        // the most it will take from the 4096-byte block.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 0,
                              sizeword(2, 2));
        auto block = platform::tnamedmapping::create(surfacemappingname, 4096);
        auto view = block.map(true);
        std::memset(view.data(), 0xAB, view.size());
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 0, 4096);
        // wparam 5 names no slot, and slot 1 keeps its contents.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 5, 4096);
        // A count past the block's end maps nothing: the slot keeps its pixels.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 1,
                              sizeword(1, 1));
        // 1 << 20 bytes is far past the 4096-byte block.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 1, 1 << 20);
    });
    viewer.slotbitmaps.with([](const tsurfaceslot& first, const tsurfaceslot& second) {
        EXPECT_EQ(first.bytes, std::vector<std::uint8_t>(16, 0xAB));
        // Slot 1, sized 1 x 1, holds a 4-byte stride of zeros because no bytes reached it.
        EXPECT_EQ(second.bytes, std::vector<std::uint8_t>(4, 0));
    });
    // Size and byte messages alone never complete a transfer.
    EXPECT_EQ(viewer.transfers, 0);
    // A size word of 65535 × 65535 (12.9 GB) is refused without taking the memory: the slot is
    // left empty and the next bytes have nowhere to go.
    viewer.whilesending([&] {
        // The stride here is 65535 x 3 = 196605, rounded up to 196608, and it is multiplied by
        // 65535 rows.
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 0,
                              sizeword(65535, 65535));
        // The block stays alive until the lambda ends, so the byte message below has a block to
        // read from.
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
    // Records what the viewer delivers and returns true to accept it.
    viewer.receiver.onsakurapicture = [&](std::span<const std::uint8_t> bmp, int width,
                                          int height) {
        got.assign(bmp.begin(), bmp.end());
        w = width;
        h = height;
        return true;
    };
    // Counts Varir commands, switched on or off.
    viewer.receiver.onvarircommand = [&](bool on) { on ? ++enabled : ++refused; };
    const auto file =
        std::filesystem::temp_directory_path() / ("applet" + std::to_string(::getpid()));
    std::vector<std::uint8_t> plain{'B', 'M', 9, 8, 7, 6, 5};
    auto scrambled = plain;
    // The file is written in scrambled form. The expectation below shows that the viewer's
    // unscrambling turns these bytes back into plain.
    unscramble(scrambled);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(scrambled.data()),
               static_cast<std::streamsize>(scrambled.size()));
    viewer.whilesending([&] {
        const std::string name = file.string();
        // One byte more than the name, so the terminating NUL travels with it.
        auto block = platform::tnamedmapping::create(sakuramappingname, name.size() + 1);
        auto view = block.map(true);
        std::memcpy(view.data(), name.c_str(), name.size() + 1);
        // wparam 2 is the request that reaches onsakurapicture, with the 16 x 36 size passed
        // through; wparam 0 below is the Varir command.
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
    // Both Varir requests were refused and none enabled.
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(enabled, 0);
    std::filesystem::remove(file);
}

// A sender that shrinks the block while the viewer copies it (a view of the lost pages would
// raise SIGBUS) costs the viewer nothing: a short copy is refused, and a later transfer arrives
// whole.
TEST(surfacehandoff, ASenderThatShrinksTheBlockCannotKillTheViewer) {
    receiving viewer;
    // 2048 x 2048 at a 6144-byte stride is 12 MiB, large enough for a copy to overlap the
    // shrinking.
    const int width = 2048, height = 2048;
    const auto picture = pixels(width, height, 7);
    viewer.whilesending([&] {
        platform::sendmessage(viewer.window.handle(), surfacemessage::surfacesize, 0,
                              sizeword(width, height));
        auto block = platform::tnamedmapping::create(surfacemappingname, picture.size());
        std::memcpy(block.map(true).data(), picture.data(), picture.size());
        // The block is also opened through its backing file in the runtime directory, so another
        // thread can truncate it while the viewer maps it.
        const std::string file =
            (platform::runtimedirectory() / platform::objectfilename("m.", surfacemappingname))
                .string();
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::atomic<bool> stop = false;
        // Alternates every millisecond between one page and the full size, so some copies meet a
        // block shorter than the count they were given.
        std::thread shrinker([&] {
            while (!stop) {
                [[maybe_unused]] int a = ::ftruncate(fd, 4096);
                std::this_thread::sleep_for(1ms);
                [[maybe_unused]] int b = ::ftruncate(fd, static_cast<off_t>(picture.size()));
                std::this_thread::sleep_for(1ms);
            }
        });
        // 40 byte messages, each claiming the full picture size, race against the shrinking.
        for (int i = 0; i < 40; ++i)
            platform::sendmessage(viewer.window.handle(), surfacemessage::surfacebytes, 0,
                                  static_cast<std::int64_t>(picture.size()));
        stop = true;
        shrinker.join();
        ::close(fd);
    });
    // Once the shrinking stops, a regular transfer must still arrive byte for byte.
    viewer.whilesending([&] {
        sendsurface(viewer.window.handle(), {width, height, picture}, {width, height, picture});
    });
    viewer.slotbitmaps.with([&](const tsurfaceslot& first, const tsurfaceslot&) {
        // EXPECT_TRUE on the comparison keeps a failure from printing two 12 MiB vectors.
        EXPECT_TRUE(first.bytes == picture);
    });
}

// A slot takes no side past 16384 (the viewer shows at most 1280 × 1024 of it), so two size
// words just under 65535 × 10922 claim nothing; and the memory of a large picture is given back
// when a small one follows.
TEST(surfacehandoff, ASlotIsBoundedAndGivesItsMemoryBack) {
    tsurfaceslots bounded;
    struct row {
        int width, height;
        bool taken;
    };
    // Sides above 16384 are refused in either direction, however small the other side; 16384 x 16
    // is taken (a 49152-byte stride x 16 = 786432 bytes), and so is 1 x 1.
    for (const row& r : {row{65534, 10922, false}, row{16385, 1, false}, row{1, 16385, false},
                         row{16384, 16, true}, row{1, 1, true}}) {
        EXPECT_EQ(bounded.resize(0, sizeword(r.width, r.height)), r.taken)
            << r.width << " x " << r.height;
        // A refused size reports zero bytes, so it also empties the slot of the earlier picture.
        EXPECT_EQ(bounded.bytecount(0), r.taken ? tsurfaceslot::strideof(r.width) * r.height : 0u);
    }
    ASSERT_TRUE(bounded.resize(1, sizeword(4096, 4096)));
    // 4096 x 4096 is 48 MiB; the following 64 x 64 needs only 12288 bytes.
    ASSERT_TRUE(bounded.resize(1, sizeword(64, 64)));
    bounded.with([](const tsurfaceslot&, const tsurfaceslot& second) {
        EXPECT_EQ(second.bytes.size(), 64u * 3 * 64);
        // A capacity under 1 MiB shows that the large buffer was given back, not just shortened.
        EXPECT_LT(second.bytes.capacity(), 1u << 20);
    });
}

// Applet files are opened once, without waiting and without following a link, and checked on
// the open file: nothing but a regular file of a sane size is read, and nothing blocks.
TEST(surfacehandoff, AppletFilesAreOpenedOnceAndNeverBlock) {
    scratchfolder scratch;
    const std::filesystem::path dir = scratch.path;
    // A five-byte regular file, the one case that is read.
    std::ofstream(dir / "plain", std::ios::binary) << "BMxyz";
    // A reader that waited for a writer would hang on this FIFO.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    // The comma expression first creates the file through a temporary ofstream and then yields its
    // path. Resizing it one byte past maxappletfile makes a sparse file, which uses no disk space.
    std::filesystem::resize_file((std::ofstream(dir / "huge"), dir / "huge"),
                                 maxappletfile + 1); // sparse
    struct row {
        std::filesystem::path file;
        const char* why; // empty when the file is read
    };
    for (const row& r :
         {row{dir / "plain", ""}, row{dir / "fifo", "not a regular file"},
          row{dir / "link", "Too many levels of symbolic links"},
          row{dir / "folder", "not a regular file"}, row{"/dev/zero", "not a regular file"},
          row{dir / "huge", "larger than"}, row{dir / "missing", "No such file"}}) {
        std::string why;
        const auto bytes = readappletfile(r.file.string(), &why);
        // An empty expected text means the file should be read.
        EXPECT_EQ(bytes.has_value(), *r.why == 0) << r.file;
        // An empty text is found in any string, so for the plain file this check always passes.
        EXPECT_NE(why.find(r.why), std::string::npos) << r.file << ": " << why;
    }
    EXPECT_EQ(readappletfile((dir / "plain").string()),
              (std::vector<std::uint8_t>{'B', 'M', 'x', 'y', 'z'}));
}

namespace {

// Runs a program of ours with a shell command line; its exit status and what it printed.
std::pair<int, std::string> runprogram(const std::string& commandline) {
    // stderr is merged so the programs' messages can be checked.
    const std::string command = commandline + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A normal exit gives its exit code; a kill by signal gives 128 plus the signal number, as a
    // shell reports it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

std::string program(const char* name) {
    // The built programs are looked up under bin in the directory given by the PANOREL_BINARY_DIR
    // macro.
    return (std::filesystem::path(PANOREL_BINARY_DIR) / "bin" / name).string();
}

} // namespace

// When the runtime folder cannot be used, every program says which folder and what is wrong,
// and exits non-zero at once.
TEST(surfacehandoff, ProgramsRefuseAnUnusableRuntimeFolderAtOnce) {
    scratchfolder scratch;
    const std::filesystem::path runtime = scratch.path / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // This is the folder that the namespace "refusal" set below maps to, and every program must
    // name it in its message.
    const std::filesystem::path ours = runtime / "panorel.refusal";
    std::filesystem::create_directories(scratch.path / "elsewhere");
    std::vector<std::pair<std::string, std::string>> setups = {
        {"a symbolic link", "is a symbolic link"}, {"mode 0755", "open to other users"}};
    std::string why;
    // The other user's case is added only when such a user is available; the reason is printed
    // otherwise.
    const std::optional<uid_t> other = testsupport::otheruser(&why);
    if (other)
        setups.emplace_back("another user's", "belongs to user " + std::to_string(*other));
    else
        std::printf("skipping the other user's folder: %s\n", why.c_str());
    for (const auto& [setup, expected] : setups) {
        // Each setup starts from nothing at this path.
        std::filesystem::remove_all(ours);
        if (setup == "a symbolic link") {
            std::filesystem::create_directory_symlink(scratch.path / "elsewhere", ours);
        } else {
            std::filesystem::create_directory(ours);
            ::chmod(ours.c_str(), setup == "mode 0755" ? 0755 : 0700);
            if (setup == "another user's") [[maybe_unused]]
                int changed = ::chown(ours.c_str(), *other, *other);
        }
        // The variables prefix each command line, so they apply to that one program only.
        const std::string environment =
            "XDG_RUNTIME_DIR=" + runtime.string() + " PANOREL_NAMESPACE=refusal ";
        for (const std::string& command :
             {program("surface"), program("diagnosticmonitor"),
              program("appletsender") + " sakura " + (scratch.path / "x.bmp").string(),
              program("wallpapersender") + " " + (scratch.path / "x.bmp").string()}) {
            const auto started = std::chrono::steady_clock::now();
            // timeout stops a program that hangs after 20 s; its status then differs from 1 and
            // the expectation fails.
            const auto [code, output] = runprogram(environment + "timeout 20 " + command);
            EXPECT_EQ(code, 1) << setup << ": " << command << "\n" << output;
            EXPECT_NE(output.find(ours.string()), std::string::npos) << output;
            EXPECT_NE(output.find(expected), std::string::npos) << output;
            // "At once" means well under the timeout: within 5 s.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << command;
        }
    }
}

// The applet sender checks its file as the viewer does and tells whether the viewer took it.
TEST(surfacehandoff, TheAppletSenderSaysWhatWentWrong) {
    scratchfolder scratch;
    const std::filesystem::path dir = scratch.path;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // A 2 × 2 BMP header is all the sender looks at.
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[18] = 2;
    bmp[22] = 2;
    std::ofstream(dir / "petals.bmp", std::ios::binary) << bmp;
    bmp[18] = 0;
    bmp[19] = 0x20; // 8192 pixels wide
    std::ofstream(dir / "wide.bmp", std::ios::binary) << bmp;

    receiving viewer;
    bool accept = false;
    // Whether the viewer accepts is switched per row through accept.
    viewer.receiver.onsakurapicture = [&](std::span<const std::uint8_t>, int, int) {
        return accept;
    };
    // Published under the viewer's name, so the sender program finds this window; the publication
    // lasts to the end of the test.
    platform::twindowpublication published(viewerpublication, viewer.window.handle());
    struct row {
        std::string arguments;
        bool accepted;
        int code;
        const char* says;
    };
    const std::vector<row> rows = {
        {"sakura " + (dir / "fifo").string(), false, 1, "not a regular file"},
        {"sound /dev/zero", false, 1, "not a regular file"},
        {"sakura " + (dir / "folder").string(), false, 1, "not a regular file"},
        {"sakura " + (dir / "wide.bmp").string(), false, 1, "1 to 4096 a side"},
        {"sakura " + (dir / "petals.bmp").string(), false, 1, "the viewer refused"},
        {"sakura " + (dir / "petals.bmp").string(), true, 0, ""},
    };
    // Rows run in order, and the two petals.bmp rows differ only in whether the viewer accepts.
    for (const row& r : rows) {
        accept = r.accepted;
        std::pair<int, std::string> result;
        // The child process is run inside whilesending so that this thread pumps the window while
        // the program sends to it.
        viewer.whilesending([&] {
            result = runprogram("timeout 20 " + program("appletsender") + " " + r.arguments);
        });
        EXPECT_EQ(result.first, r.code) << r.arguments << "\n" << result.second;
        EXPECT_NE(result.second.find(r.says), std::string::npos) << result.second;
    }
}

TEST(surfacehandoff, TheRealViewerStartsPublishesAndClosesAfterItsEffects) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("surfaceviewer" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The copy of the binary lives in dir, and the profile the viewer writes is found below under
    // dir/profile.
    std::filesystem::copy_file(std::filesystem::path(PANOREL_BINARY_DIR) / "bin" / "surface",
                               dir / "surface", std::filesystem::copy_options::overwrite_existing);
    // Broadcasts reach every top-level window: this one listens for the viewer's.
    std::vector<std::uint32_t> broadcasts;
    platform::tmessagewindow listener([&](const platform::tmessage& m) {
        if (m.message == surfacemessage::viewerclosed || m.message == surfacemessage::viewergone)
            broadcasts.push_back(m.message);
        return std::int64_t{0};
    });
    // A folder without the program gives -1.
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
    // Polled for up to 30 s while the effects play out, pumping so this thread's listener keeps
    // receiving.
    while (platform::iswindow(viewer) && std::chrono::steady_clock::now() < end)
        platform::tmessageport::current().waitandpump(20ms);
    EXPECT_FALSE(platform::iswindow(viewer));
    // Broadcasts may trail the window's end, so up to 2 more seconds are spent collecting both.
    const auto drain = std::chrono::steady_clock::now() + 2s;
    while (broadcasts.size() < 2 && std::chrono::steady_clock::now() < drain)
        platform::tmessageport::current().waitandpump(20ms);
    EXPECT_EQ(broadcasts, (std::vector<std::uint32_t>{surfacemessage::viewerclosed,
                                                      surfacemessage::viewergone}));
    std::ifstream profile(dir / "profile" / "profile_surfaceform", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(profile), {}};
    // The viewer saves its settings on exit, including fps 30.
    EXPECT_NE(saved.find("fps,30"), std::string::npos) << saved;
    std::filesystem::remove_all(dir);
}
