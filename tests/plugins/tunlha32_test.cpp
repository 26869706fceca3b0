// The archiver binding finds "unlha32.so" beside the program, and without it is created without
// error and reports itself unavailable.

#include "engine/unlha32.h"
#include "platform/applicationdirectory.h"
#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

using namespace spitest;
namespace fs = std::filesystem;

namespace {

// A fixture that gives each test a scratch folder and resets the application directory on
// teardown. The tests point that directory either at the empty scratch folder, where tunlha32
// finds no library and refuses commands, or at the build's bin folder, where it moves a file into
// an archive and extracts it back.
class tunlha32test : public ::testing::Test {
protected:
    ~tunlha32test() override { platform::setapplicationdirectory({}); }
    tscratch scratch;
};

TEST_F(tunlha32test, unavailablewithoutthelibrary) {
    platform::setapplicationdirectory(scratch.path());
    tunlha32 archiver;
    EXPECT_FALSE(archiver.available());
    EXPECT_FALSE(archiver.running());
    // Without the library a command answers false; it neither throws nor fails the test.
    EXPECT_FALSE(archiver.command(0, "x -n1 a.lzh b/"));
}

TEST_F(tunlha32test, packsandunpacksthroughthelibrarybesidetheprogram) {
    platform::setapplicationdirectory(bindirectory());
    EXPECT_FALSE(tunlha32(true).available()) << "design mode loads nothing";
    tunlha32 archiver;
    ASSERT_TRUE(archiver.available());
    EXPECT_FALSE(archiver.running());
    fs::path cache = scratch / "cache", archive = scratch / "cache.lzh";
    fs::create_directories(cache);
    writefile(cache / "thumb", {'b', 'm'});
    // m moves the file into the archive, so the source must disappear; x then restores it into the
    // folder given with a trailing slash.
    EXPECT_TRUE(archiver.command(0, "m -n1 " + archive.string() + " " + (cache / "*.*").string()));
    EXPECT_FALSE(fs::exists(cache / "thumb"));
    EXPECT_TRUE(archiver.command(0, "x -n1 " + archive.string() + " " + cache.string() + "/"));
    EXPECT_EQ(readfile(cache / "thumb"), (std::vector<std::uint8_t>{'b', 'm'}));
    // A missing archive makes x answer false and leaves nothing running.
    EXPECT_FALSE(archiver.command(0, "x -n1 " + (scratch / "none.lzh").string() + " " +
                                         cache.string() + "/"));
    EXPECT_FALSE(archiver.running());
}

} // namespace
