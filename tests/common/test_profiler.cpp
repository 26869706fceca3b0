/*
 * Tests the profile store and the element list files: how names resolve under the scratch
 * directory, the exact bytes tprofiler writes, lenient reading of hand-written files, and that a
 * save replaces a file whole. A tprofiler writes when it is destroyed. So most tests scope one in
 * a block and then inspect the bytes with filecontent. The last two tests fork a child process
 * that either makes a save fail or is killed during a save, and the parent checks the file
 * afterwards.
 */
#include "common/elementlist.h"
#include "common/linefile.h"
#include "common/profiler.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads in binary mode so CRLF line ends are compared byte for byte.
std::string filecontent(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders, and writes in binary mode so LF-only content reaches disk
// unchanged.
void writefile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

TEST(profiler, resolvesStoreNames) {
    scratchdirectory dir;
    // A bare name is expected under the profile folder of the scratch directory; an absolute path
    // is expected to pass through unchanged.
    EXPECT_EQ(resolvestorename("profile_mainform"), dir / "profile/profile_mainform");
    EXPECT_EQ(resolvestorename("/etc/some/profile_x"), "/etc/some/profile_x");
    EXPECT_EQ(elementlistpath("profile/element_directorylist"),
              dir / "profile/element_directorylist");
}

TEST(profiler, createsTheFolderChainAndAlwaysWritesOnDestroy) {
    scratchdirectory dir;
    auto file = dir / "a/b/c/profile_x";
    { tprofiler store(file.string()); }
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(filecontent(file), "");
    { tprofiler store("profile_plain"); }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "profile/profile_plain"));
}

TEST(profiler, latestWriteStandsFirstAndOnce) {
    scratchdirectory dir;
    {
        tprofiler store("profile_mainform");
        store.writeinteger("left", 1);
        store.writeinteger("top", 2);
        store.writeinteger("left", 3);
        store.writebool("lockmove", true);
        store.writereal("fps", 0.1);
        // The CR LF inside the value is stored as two spaces, so each entry stays on one line.
        store.writestring("caption", "two\r\nlines");
    }
    // The newest write comes first, and a rewritten key moves to the front only once. Here left
    // was rewritten before top, so the order is caption, fps, lockmove, left(3), top(2).
    EXPECT_EQ(filecontent(dir / "profile/profile_mainform"),
              "caption,two  lines\r\nfps,0.1\r\nlockmove,1\r\nleft,3\r\ntop,2\r\n");
    tprofiler again("profile_mainform");
    EXPECT_EQ(again.readinteger("left", 0), 3);
    EXPECT_EQ(again.readinteger("top", 0), 2);
    EXPECT_TRUE(again.readbool("lockmove", false));
    EXPECT_DOUBLE_EQ(again.readreal("fps", 0), 0.1);
}

TEST(profiler, readsForeignLinesLeniently) {
    scratchdirectory dir;
    // LF line ends, a key without a comma, a value with a comma, duplicates, junk.
    writefile(dir / "profile/profile_x",
              "bare\nnum,12,34\nflag2,2\nflagx,x\nreal,2.5\nbadreal,2.5.1\n"
              "path,/home/a,b/c.jpg\ndup,first\ndup,second\nKEY,upper\n");
    tprofiler store("profile_x");
    // Each row gives the expected readstring, readinteger and readbool results for one key, with
    // defaults "default", -1 and false.
    struct row {
        std::string_view key;
        std::string text;
        std::int32_t integer;
        bool flag;
    };
    // A key with no comma reads as an empty string, not the default. An integer read takes the
    // leading digits, so num,12,34 gives 12; a bool read is true for a nonzero integer. Where two
    // lines share a key, the first one wins. KEY does not match key, so lookups are
    // case-sensitive.
    const row rows[] = {
        {"bare", "", -1, false},
        {"num", "12,34", 12, true},
        {"flag2", "2", 2, true},
        {"flagx", "x", -1, false},
        {"path", "/home/a,b/c.jpg", -1, false},
        {"dup", "first", -1, false},
        {"key", "default", -1, false},
        {"missing", "default", -1, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(store.readstring(r.key, "default"), r.text) << r.key;
        EXPECT_EQ(store.readinteger(r.key, -1), r.integer) << r.key;
        EXPECT_EQ(store.readbool(r.key, false), r.flag) << r.key;
    }
    // A value that is not a number gives back the caller's default for readbool, here true.
    EXPECT_TRUE(store.readbool("flagx", true));
    EXPECT_DOUBLE_EQ(store.readreal("real", 0), 2.5);
    // 2.5.1 is rejected whole, so the default 7 is returned, not 2.5.
    EXPECT_DOUBLE_EQ(store.readreal("badreal", 7), 7);
    // The real reader also stops at the comma, so 12,34 gives 12.
    EXPECT_DOUBLE_EQ(store.readreal("num", 0), 12);
}

TEST(elementlist, roundTripsLinesWithCrLf) {
    scratchdirectory dir;
    std::vector<std::string> lines{"/home/a", "", "/home/b,c"};
    ASSERT_TRUE(saveelementlist("profile/element_directorylist", lines));
    // Empty lines and commas survive, and every line, including the last, ends in CR LF.
    EXPECT_EQ(filecontent(dir / "profile/element_directorylist"), "/home/a\r\n\r\n/home/b,c\r\n");
    EXPECT_EQ(loadelementlist("profile/element_directorylist"), lines);
    // A list file that does not exist loads as an empty list.
    EXPECT_TRUE(loadelementlist("profile/element_missing").empty());
}

// A save that cannot complete (here: the file size limit stands in for a full disk) keeps the
// old file whole and leaves no temporary file behind.
TEST(profiler, failedSaveKeepsTheOldFile) {
    scratchdirectory dir;
    auto file = dir / "profile/profile_big";
    writefile(file, "old,1\r\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // A 1024-byte limit cannot hold the 100000-byte value, so the save has to fail partway.
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        tprofiler store(file.string());
        store.writestring("big", std::string(100000, 'x'));
        // The exit code is 0 only when save reports failure. _exit also skips the store's
        // destructor, so it cannot try a second save.
        _exit(store.save() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save reported success";
    EXPECT_EQ(filecontent(file), "old,1\r\n");
    // Any leftover temporary file would show up as another entry here.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "profile_big");
}

// A process killed at any moment of a save leaves the old or the new content, never a mix.
TEST(profiler, killDuringSaveNeverLeavesABrokenFile) {
    scratchdirectory dir;
    auto file = dir / "profile/profile_kill";
    // 300000-byte values make each save long enough for a kill to land in the middle of one.
    const std::string a(300000, 'a'), b(300000, 'b');
    {
        tprofiler store(file.string());
        store.writestring("v", a);
    }
    const std::string contenta = "v," + a + "\r\n", contentb = "v," + b + "\r\n";
    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            tprofiler store(file.string());
            // Alternates b and a without end; only SIGKILL ends the child.
            for (int i = 0;; ++i) {
                store.writestring("v", i % 2 ? a : b);
                store.save();
            }
        }
        // The delay grows from 5 ms to 82 ms over the 12 rounds, so the kills land at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 7));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::string content = filecontent(file);
        // The file must hold exactly one of the two complete values.
        ASSERT_TRUE(content == contenta || content == contentb)
            << "round " << round << ": " << content.size() << " bytes";
    }
}

} // namespace
