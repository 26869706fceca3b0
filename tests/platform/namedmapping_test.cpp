/*
 * Exercises named shared memory, window-handle publication, the single-instance lock and command
 * conversations across two processes. Each test starts the platformpeer helper through
 * tpeerprocess and waits for its report line. It then opens, from this process, what the peer
 * made. The peer fills its mapping with the pattern that patternholds checks, so both sides agree
 * on content without other signalling. Lifetimes are checked by ending the peer with finish
 * (orderly) or kill (SIGKILL) and then looking for the object again.
 */
#include "peerprocess.h"

#include "platform/conversation.h"
#include "platform/instancelock.h"
#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Byte i must hold i % 251, as the peer wrote it: byte 251 reads 0 and byte 300 reads 49. An empty
// view passes.
bool patternholds(const tmappedview& view) {
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (view.data()[i] != static_cast<std::uint8_t>(i % 251))
            return false;
    }
    return true;
}

// The peer prints ready only after filling all 100000 bytes, so the read below sees the whole
// pattern.
TEST(namedmapping, anotherprocesssblockisreadandgoeswithitslastholder) {
    tpeerprocess peer({"mapping", "WallpaperSurface", "100000"});
    ASSERT_EQ(peer.readline(), "ready");
    {
        tnamedmapping mapping = tnamedmapping::open("WallpaperSurface");
        ASSERT_TRUE(mapping);
        EXPECT_EQ(mapping.size(), 100000u);
        tmappedview view = mapping.map(false);
        ASSERT_TRUE(view);
        EXPECT_TRUE(patternholds(view));
        // Asking for 100001 bytes, one more than the block holds, gives an invalid view rather
        // than a shortened one.
        EXPECT_FALSE(mapping.map(false, 100001)) << "a view beyond the block is refused";
        // A view may be shorter than the block, and its size is the length asked for.
        EXPECT_EQ(mapping.map(true, 10).size(), 10u);
        EXPECT_FALSE(tnamedmapping::open("wallpapersurface")) << "names are case-sensitive";
    }
    // Our handle and views closed at the end of the scope above, yet the block stays while the
    // peer holds it.
    EXPECT_TRUE(tnamedmapping::open("WallpaperSurface")) << "the peer still holds it";
    // finish closes the peer's input, which ends its loop. With the last holder gone, open then
    // fails.
    EXPECT_EQ(peer.finish(), 0);
    EXPECT_FALSE(tnamedmapping::open("WallpaperSurface"));
}

// create on a name in use joins that block instead of failing, and alreadyexisted tells the two
// cases apart. The larger second size grows the block and keeps the bytes written through the
// first handle.
TEST(namedmapping, createopensanexistingblockandgrowsit) {
    tnamedmapping first = tnamedmapping::create("Shared", 64);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first.alreadyexisted());
    // Four bytes are copied, the three letters and the terminator, so the read through the second
    // handle can be compared as a C string.
    std::memcpy(first.map(true).data(), "abc", 4);
    tnamedmapping second = tnamedmapping::create("Shared", 4096);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second.alreadyexisted());
    EXPECT_EQ(second.size(), 4096u);
    EXPECT_STREQ(reinterpret_cast<const char*>(second.map(false).data()), "abc");
    // The block lasts while any handle remains: the second keeps it after the first closes, and it
    // is gone once both are closed.
    first.close();
    EXPECT_TRUE(tnamedmapping::open("Shared"));
    second.close();
    EXPECT_FALSE(tnamedmapping::open("Shared"));
}

// Names with separators, dot entries or non-ASCII text are all accepted and found again by open.
// None may create a file beside the runtime folder.
TEST(namedmapping, oddnamesstayinsidetheruntimefolder) {
    for (const char* name : {"../escape", "a/b", ".", "..", "名前"}) {
        tnamedmapping mapping = tnamedmapping::create(name, 16);
        ASSERT_TRUE(mapping) << name;
        EXPECT_TRUE(tnamedmapping::open(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(runtimedirectory().parent_path() / "escape"));
    // An empty name and a zero size are both refused.
    EXPECT_FALSE(tnamedmapping::create("", 16));
    EXPECT_FALSE(tnamedmapping::create("zero", 0));
}

// A block whose holder was killed is not taken for a live one.
TEST(namedmapping, ablockleftbyakilledholderisabsent) {
    // The peer dies without cleaning up. open must not report what it left, and create must start
    // a fresh 16-byte block rather than join the 4096-byte one.
    tpeerprocess peer({"mapping", "Orphan", "4096"});
    ASSERT_EQ(peer.readline(), "ready");
    peer.kill();
    EXPECT_FALSE(tnamedmapping::open("Orphan"));
    tnamedmapping fresh = tnamedmapping::create("Orphan", 16);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh.alreadyexisted());
    EXPECT_EQ(fresh.size(), 16u);
}

TEST(windowpublication, readersfindthehandleanddropstaleones) {
    EXPECT_EQ(readpublishedhandle("OrbelSurface"), -1);
    tpeerprocess peer({"publish", "OrbelSurface"});
    // The line is "handle " (seven characters) followed by the decimal handle, so substr(7) leaves
    // only the number.
    std::string line = peer.expect("handle ");
    ASSERT_FALSE(line.empty());
    const std::int64_t handle = std::stoll(line.substr(7));
    EXPECT_EQ(readpublishedhandle("OrbelSurface"), handle);
    {
        // The publication for OrbelSurface lives in a 256-byte block named with the suffix HWnd
        // added.
        tnamedmapping mapping = tnamedmapping::open("OrbelSurfaceHWnd");
        ASSERT_TRUE(mapping);
        EXPECT_EQ(mapping.size(), 256u);
    }
    peer.kill();
    EXPECT_EQ(readpublishedhandle("OrbelSurface"), -1);

    // A publication whose window is gone while the block lives on.
    auto window = std::make_unique<tmessagewindow>();
    // Here the publication outlives its window, so the block's raw text still holds the old
    // handle. readpublishedhandle also checks that the window exists and answers -1.
    twindowpublication publication("Panorel", window->handle());
    EXPECT_EQ(readpublishedhandle("Panorel"), window->handle());
    const std::int64_t old = window->handle();
    window.reset();
    EXPECT_EQ(readhandletext("PanorelHWnd"), old);
    EXPECT_EQ(readpublishedhandle("Panorel"), -1);
}

// Each row is written into a zeroed 256-byte block. Surrounding spaces are accepted; trailing
// letters, empty text and values beyond 64 bits give -1.
TEST(windowpublication, handletextsarereadwithinbounds) {
    struct row {
        std::string content;
        std::int64_t expected;
    };
    const std::vector<row> rows = {
        {"12345", 12345},
        {" 77 ", 77},
        {"-1", -1},
        {"", -1},
        {"12a", -1},
        {"99999999999999999999", -1},
        {std::string(256, '7'), -1}, // no terminator anywhere: only 255 characters are read
        {std::string(255, '0') + "5", 0},
    };
    for (const row& r : rows) {
        tnamedmapping mapping = tnamedmapping::create("Probe", 256);
        tmappedview view = mapping.map(true);
        // Zeroing first ends each text at its own length. In the last row the reader stops after
        // 255 characters, all zeros, so it reads 0 and never sees the 5.
        std::memset(view.data(), 0, 256);
        std::memcpy(view.data(), r.content.data(), r.content.size());
        EXPECT_EQ(readhandletext("Probe"), r.expected) << r.content;
    }
}

// The peer locked Panorel, which blocks panorel and PANOREL because the lock is named after the
// lower-cased name. A different name is still free.
TEST(instancelock, oneholderatatimeandreleasedbyakill) {
    tpeerprocess peer({"lock", "Panorel"});
    EXPECT_EQ(peer.readline(), "lock 1");
    EXPECT_FALSE(tinstancelock("panorel").acquired()) << "named after the lower-cased name";
    EXPECT_TRUE(tinstancelock("surface").acquired());
    // The kill frees the lock so this process can take it. A second peer then reports lock 0 while
    // ours is held.
    peer.kill();
    tinstancelock ours("panorel");
    EXPECT_TRUE(ours.acquired());
    tpeerprocess second({"lock", "PANOREL"});
    EXPECT_EQ(second.readline(), "lock 0");
}

// Service and topic match regardless of case. execute returns the server's answer, or false when
// no answer comes in time: Refuse is answered false, and Sleep takes 1.5 s against a 100 ms limit.
TEST(conversation, executestringsreachtheserverwithatimeout) {
    EXPECT_FALSE(tconversation::connect("GV", "System"));
    tpeerprocess server({"server", "GV", "System"});
    ASSERT_EQ(server.readline(), "server 1");
    auto conversation = tconversation::connect("gv", "SYSTEM");
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->execute("FileOpen(/tmp/Cat.JPG)", 30000ms));
    EXPECT_EQ(server.readline(), "command FileOpen(/tmp/Cat.JPG)");
    EXPECT_FALSE(conversation->execute("Refuse", 30000ms));
    EXPECT_FALSE(conversation->execute("Sleep", 100ms));
    EXPECT_TRUE(conversation->execute("ZoomRate(100)", 30000ms));

    // Only one server can register a given service and topic, so the rival reports server 0 while
    // the first is alive.
    tpeerprocess rival({"server", "GV", "System"});
    EXPECT_EQ(rival.readline(), "server 0");
    server.kill();
    // Once the server is killed, commands fail within their time-out and new connections are
    // refused.
    EXPECT_FALSE(conversation->execute("ExitGV()", 1000ms));
    EXPECT_FALSE(tconversation::connect("GV", "System"));
}

} // namespace
