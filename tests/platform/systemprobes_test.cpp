/*
 * Tests the system probes against a scratch folder that SetUp makes per process and TearDown
 * removes: serial-port busyness from lock files and open handles, starting programs and processes,
 * the XDG trash, and the data and temporary folder lookups. tscopedvariable redirects
 * XDG_DATA_HOME or TMPDIR for one scope only. waitfor polls for the files that started programs
 * write, because the tests do not wait on those programs.
 */
#include "platform/recyclebin.h"
#include "platform/systemprobes.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class probestest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("probes-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls up to 500 × 10 ms = 5 s for the file, then waits 50 ms more before answering, because
    // a file that exists may still be being written.
    static bool waitfor(const fs::path& file) {
        for (int i = 0; i < 500 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(file);
    }
    // Sets an environment variable for one test and puts the old value back afterwards.
    struct tscopedvariable {
        // Keeps the name pointer, so the name must outlive the object. previous is set only when
        // the variable existed, which makes the destructor unset a variable that was absent
        // before.
        tscopedvariable(const char* name, const std::string& value) : name(name) {
            if (const char* old = std::getenv(name))
                previous = old;
            ::setenv(name, value.c_str(), 1);
        }
        ~tscopedvariable() {
            if (previous)
                ::setenv(name, previous->c_str(), 1);
            else
                ::unsetenv(name);
        }
        const char* name;
        std::optional<std::string> previous;
    };

    fs::path folder;
};

TEST_F(probestest, comportbusyfollowslockfilesandopenerrors) {
    const fs::path locks = folder / "lock";
    fs::create_directories(locks);
    const fs::path device = folder / "ttyS3";
    // The device path does not exist yet, and a missing port counts as free.
    EXPECT_FALSE(serialportbusy(device, locks)) << "no such port is free";
    std::ofstream(device) << "";
    // The probe never opens the port itself: that could toggle a real port's modem lines.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
    EXPECT_FALSE(serialportbusy(device, locks)) << "a port nobody holds is free";
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the probe opened the port";
    ::close(watch);
    {
        // A process of ours that holds the port open makes it busy.
        const int held = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // An open handle held by this very process makes the port busy, and it is free again once
        // the handle is closed.
        EXPECT_TRUE(serialportbusy(device, locks));
        ::close(held);
        EXPECT_FALSE(serialportbusy(device, locks));
    }

    struct row {
        std::string content;
        bool busy;
    };
    const std::string ourpid = std::to_string(::getpid());
    const std::int32_t binarypid = ::getpid();
    // The ASCII row pads the pid to ten characters and adds a newline, so pid 4321 gives six
    // spaces, "4321" and "\n". The binary row holds the pid's four bytes in host order. A pid with
    // no live process and unparsable text both read as free.
    const std::vector<row> rows = {
        {std::string(10 - ourpid.size(), ' ') + ourpid + "\n", true}, // ASCII, as UUCP writes it
        {std::string(reinterpret_cast<const char*>(&binarypid), 4), true}, // binary
        {"  99999999\n", false},                                           // a holder that is gone
        {"garbage\n", false},
    };
    for (const row& r : rows) {
        // The lock file name is "LCK.." followed by the device's base name.
        std::ofstream(locks / "LCK..ttyS3", std::ios::binary) << r.content;
        EXPECT_EQ(serialportbusy(device, locks), r.busy) << r.content;
    }
    fs::remove(locks / "LCK..ttyS3");
    EXPECT_FALSE(serialportbusy(device, locks));

    // Port numbers outside the probed range, including zero and negatives, report free.
    EXPECT_FALSE(comportbusy(0));
    EXPECT_FALSE(comportbusy(-3));
    EXPECT_FALSE(comportbusy(99));
}

TEST_F(probestest, startprogramrunsthechildinitsownfolder) {
    const fs::path here = fs::current_path();
    // The script tests /proc/$$/fd/<n> for this descriptor to show that the started program does
    // not receive descriptors lacking close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec: must not be inherited
    const fs::path program = folder / "sub dir" / "prog";
    fs::create_directories(program.parent_path());
    // The program lives in a folder with a space and writes its working folder, the descriptor
    // check and its argument count next to itself.
    std::ofstream(program) << "#!/bin/sh\npwd > where.txt\n"
                           << "if [ -e /proc/$$/fd/" << leaked
                           << " ]; then echo inherited; else echo closed; fi > fd.txt\n"
                           << "echo \"$#\" > count.txt\n";
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_TRUE(startprogram(program));
    ASSERT_TRUE(waitfor(program.parent_path() / "count.txt"));
    EXPECT_EQ(read(program.parent_path() / "where.txt"), program.parent_path().string() + "\n");
    EXPECT_EQ(read(program.parent_path() / "fd.txt"), "closed\n");
    EXPECT_EQ(read(program.parent_path() / "count.txt"), "0\n");
    // The child ran in its own folder while the test's working folder stayed unchanged.
    EXPECT_EQ(fs::current_path(), here);
    ::close(leaked);

    EXPECT_FALSE(startprogram(folder / "missing"));
    EXPECT_FALSE(startprogram(folder)) << "a folder is no program";
    const fs::path plain = folder / "plain.txt";
    std::ofstream(plain) << "not a program";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    // A failed start is reported as false and leaves the working folder unchanged.
    EXPECT_FALSE(startprogram(plain)) << "a file that cannot be run is reported, not hidden";
    EXPECT_EQ(fs::current_path(), here);

    const fs::path echo = folder / "echo.sh";
    std::ofstream(echo) << "#!/bin/sh\necho \"$1|$2\" > args.txt\n";
    fs::permissions(echo, fs::perms::owner_all);
    // The arguments arrive separately: "a b" stays one argument, space included.
    EXPECT_GT(startprocess(echo, {"/dde", "a b"}), 0);
    ASSERT_TRUE(waitfor(folder / "args.txt"));
    EXPECT_EQ(read(folder / "args.txt"), "/dde|a b\n");
}

TEST_F(probestest, recyclebinkeepsthefileandwhereitcamefrom) {
    tscopedvariable data("XDG_DATA_HOME", (folder / "data").string());
    const fs::path file = folder / "wall paper.bmp";
    std::ofstream(file) << "BM";
    ASSERT_TRUE(sendtorecyclebin(file));
    EXPECT_FALSE(fs::exists(file));
    const fs::path trash = folder / "data" / "Trash";
    EXPECT_EQ(read(trash / "files" / "wall paper.bmp"), "BM");
    const std::string info = read(trash / "info" / "wall paper.bmp.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + folder.string() + "/wall%20paper.bmp\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    std::ofstream(file) << "second";
    // A second file of the same name gets ".2" before its extension instead of overwriting the
    // first.
    ASSERT_TRUE(sendtorecyclebin(file));
    EXPECT_EQ(read(trash / "files" / "wall paper.2.bmp"), "second");
    EXPECT_TRUE(fs::exists(trash / "info" / "wall paper.2.bmp.trashinfo"));

    fs::create_directories(folder / "album" / "inner");
    // A folder moves whole, with its subfolders, and a missing path fails.
    ASSERT_TRUE(sendtorecyclebin(folder / "album"));
    EXPECT_TRUE(fs::is_directory(trash / "files" / "album" / "inner"));
    EXPECT_FALSE(sendtorecyclebin(folder / "missing.bmp"));
}

TEST_F(probestest, windowsandtemporaryfolders) {
    {
        tscopedvariable data("XDG_DATA_HOME", (folder / "share").string());
        // The data folder comes from XDG_DATA_HOME with a trailing slash, and it is created if it
        // is absent.
        EXPECT_EQ(windowsdirectory(), (folder / "share").string() + "/");
        EXPECT_TRUE(fs::is_directory(folder / "share"));
    }
    {
        tscopedvariable tmp("TMPDIR", folder.string());
        EXPECT_EQ(tempdirectory(), folder.string() + "/");
    }
    {
        tscopedvariable tmp("TMPDIR", (folder / "nowhere").string());
        // A TMPDIR that does not exist falls back to /tmp/.
        EXPECT_EQ(tempdirectory(), "/tmp/");
    }
}

} // namespace
