/*
 * Tests the file-backed registry store. It covers case-blind keys and names that keep their first
 * spelling, the key and value life cycle and lenient parsing of hive files. It also covers a
 * writer killed mid-save, the desktop colour kept as decimal text, how the store folder is found,
 * and the ownership, mode and symbolic-link checks on its files. The fixture points both the
 * global registry directory and its own tregistry at a per-process temporary folder. It removes
 * the folder before and after each test so runs do not see each other's hives. Tests needing a
 * second account skip when none can be had.
 */
#include "peerprocess.h"
#include "tests/platform/otheruser.h"

#include "platform/atomicfile.h"
#include "platform/desktopcolor.h"
#include "platform/registry.h"
#include "platform/registryhive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

using namespace platform;

namespace {

class registrytest : public ::testing::Test {
protected:
    // The folder is removed before use so a run killed earlier leaves no hive behind.
    // setregistrydirectory makes free functions such as desktopcolor use this same store.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("registry-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        setregistrydirectory(folder);
        registry = tregistry(folder);
    }
    void TearDown() override {
        // Clearing the override restores the default lookup for tests outside the fixture.
        setregistrydirectory({});
        std::filesystem::remove_all(folder);
    }
    // Reads the whole hive file as raw bytes, giving an empty string when it is missing.
    std::string filetext(thive hive) {
        std::ifstream in(registry.hivefile(hive), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Holds only until SetUp assigns the real folder. registry is built from it because members
    // are initialised in declaration order.
    std::filesystem::path folder = "/nonexistent";
    tregistry registry{folder};
};

// Paths ignore case, leading or trailing backslashes and doubled separators. A later write spelled
// differently changes the value, but subkeys and valuenames keep the spelling of the first write.
TEST_F(registrytest, pathsandnamescomparewithoutcaseandkeeptheirspelling) {
    EXPECT_FALSE(
        registry.readstring(thive::currentuser, "Control Panel\\desktop", "TileWallpaper"));
    ASSERT_TRUE(
        registry.writestring(thive::currentuser, "Control Panel\\desktop", "TileWallpaper", "1"));
    struct row {
        const char* key;
        const char* name;
    };
    for (const row& r : {row{"Control Panel\\desktop", "TileWallpaper"},
                         row{"CONTROL PANEL\\Desktop", "tilewallpaper"},
                         row{"\\control panel\\\\desktop\\", "TILEWALLPAPER"}}) {
        EXPECT_EQ(registry.readstring(thive::currentuser, r.key, r.name), "1") << r.key;
    }
    ASSERT_TRUE(
        registry.writestring(thive::currentuser, "control panel\\DESKTOP", "tilewallpaper", "0"));
    // An empty key path names the hive's root.
    EXPECT_EQ(registry.subkeys(thive::currentuser, ""), std::vector<std::string>{"Control Panel"});
    EXPECT_EQ(registry.subkeys(thive::currentuser, "control panel"),
              std::vector<std::string>{"desktop"});
    EXPECT_EQ(registry.valuenames(thive::currentuser, "Control Panel\\desktop"),
              std::vector<std::string>{"TileWallpaper"});
    EXPECT_EQ(registry.readstring(thive::currentuser, "Control Panel\\desktop", "TileWallpaper"),
              "0");
    // Hives are separate stores.
    EXPECT_FALSE(registry.keyexists(thive::localmachine, "Control Panel"));
    EXPECT_FALSE(registry.keyexists(thive::classesroot, "Control Panel"));
}

TEST_F(registrytest, keysandvaluesaremadeanddeleted) {
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Panorel";
    // Creating a deep key also creates its parents, as the keyexists check on a middle part shows.
    EXPECT_TRUE(registry.createkey(thive::localmachine, uninstall));
    EXPECT_TRUE(registry.keyexists(thive::localmachine, "software\\microsoft"));
    EXPECT_TRUE(registry.valuenames(thive::localmachine, uninstall).empty());
    // Values may hold non-ASCII text, quotes, equals signs and line ends. The empty name is the
    // key's default value, stored apart from named ones.
    EXPECT_TRUE(
        registry.writestring(thive::localmachine, uninstall, "DisplayName", "壁紙 A=B \"q\"\n"));
    EXPECT_TRUE(registry.writestring(thive::localmachine, uninstall, "", "default"));
    EXPECT_EQ(registry.readstring(thive::localmachine, uninstall, "DisplayName"),
              "壁紙 A=B \"q\"\n");
    EXPECT_EQ(registry.readstring(thive::localmachine, uninstall, ""), "default");

    EXPECT_TRUE(registry.deletevalue(thive::localmachine, uninstall, "displayname"));
    // Deleting a value that is already gone reports false.
    EXPECT_FALSE(registry.deletevalue(thive::localmachine, uninstall, "displayname"));
    EXPECT_FALSE(registry.readstring(thive::localmachine, uninstall, "DisplayName"));

    // Deleting a key removes everything under it but not its parent. The root cannot be deleted,
    // and a path containing a line end is refused.
    EXPECT_TRUE(registry.deletekey(thive::localmachine, "Software\\Microsoft"));
    EXPECT_FALSE(registry.keyexists(thive::localmachine, uninstall));
    EXPECT_TRUE(registry.keyexists(thive::localmachine, "Software"));
    EXPECT_FALSE(registry.deletekey(thive::localmachine, "Software\\Microsoft"));
    EXPECT_FALSE(registry.deletekey(thive::localmachine, ""));
    EXPECT_FALSE(registry.createkey(thive::localmachine, "bad\nkey"));
}

TEST_F(registrytest, hivefilesarereadleniently) {
    std::filesystem::create_directories(folder);
    // The file begins with a header line and uses CRLF. The junk line and the value without a
    // closing quote are skipped, and \t in a value becomes a tab.
    std::ofstream(registry.hivefile(thive::currentuser), std::ios::binary)
        << "panorel registry 1\r\n[Software\\Orlain\\Susie\\Plug-in]\r\n\"Path\"=\"/opt/spi\"\r\n"
           "garbage line\r\n\"broken\"=\"no end\r\n\"tab\"=\"a\\tb\"\r\n";
    EXPECT_EQ(registry.readstring(thive::currentuser, "Software\\Orlain\\Susie\\Plug-in", "Path"),
              "/opt/spi");
    EXPECT_EQ(registry.readstring(thive::currentuser, "Software\\Orlain\\Susie\\Plug-in", "tab"),
              "a\tb");
    EXPECT_FALSE(
        registry.readstring(thive::currentuser, "Software\\Orlain\\Susie\\Plug-in", "broken"));
}

// A writer killed at random moments in the middle of rewriting a large value leaves a hive that
// holds one whole value, never a torn one.
TEST_F(registrytest, survivesakillduringawrite) {
    // A fixed seed repeats the same kill times, 20 to 99 ms after writing starts, on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 5; ++round) {
        tpeerprocess writer({"registrywriter", folder.string()});
        ASSERT_EQ(writer.readline(), "writing");
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        writer.kill();
        auto value = registry.readstring(thive::currentuser, "software\\test", "big");
        if (!value)
            continue; // killed before the first write was complete
        ASSERT_EQ(value->size(), 200000u);
        // Every character must equal the first, so the value came whole from one round, not mixed
        // from two.
        EXPECT_EQ(value->find_first_not_of(value->front()), std::string::npos);
    }
    // The hive is shared by all five rounds, so at least one of them must have finished a write.
    EXPECT_TRUE(registry.readstring(thive::currentuser, "software\\test", "big"));
}

// The text lists red, green and blue in decimal, each followed by a space. The integer holds red
// in its lowest byte, so 0x000000FF is written as "255 0 0 ".
TEST_F(registrytest, desktopcolourisstoredasthreedecimals) {
    // With nothing stored, desktopcolor gives this fallback.
    EXPECT_EQ(desktopcolor(), 0x808000);
    setdesktopcolor(0x000000FF);
    EXPECT_EQ(registry.readstring(thive::currentuser, "Control Panel\\Colors", "Background"),
              "255 0 0 ");
    EXPECT_EQ(desktopcolor(), 0x0000FF);
    setdesktopcolor(0);
    EXPECT_EQ(registry.readstring(thive::currentuser, "control panel\\colors", "background"),
              "0 0 0 ");
    EXPECT_EQ(desktopcolor(), 0);

    struct row {
        const char* text;
        std::int32_t color;
    };
    // "1 2 3" reads as 0x030201 with or without the final space. Out-of-range, negative, missing,
    // extra or non-numeric fields all give the fallback.
    for (const row& r :
         {row{"1 2 3 ", 0x030201}, row{"1 2 3", 0x030201}, row{"255 255 255 ", 0xFFFFFF},
          row{"256 0 0 ", 0x808000}, row{"1 2 ", 0x808000}, row{"a b c ", 0x808000},
          row{"", 0x808000}, row{"1 2 3 4 ", 0x808000}, row{"-1 0 0 ", 0x808000}}) {
        registry.writestring(thive::currentuser, "control panel\\colors", "Background", r.text);
        EXPECT_EQ(desktopcolor(), r.color) << r.text;
    }
}

} // namespace

namespace {

// Sets or unsets an environment variable for one scope.
class tenvironment {
public:
    // Saves the current value so the destructor can restore it, or unset the variable if it had
    // none. A null value unsets it.
    tenvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~tenvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // The pointer is kept, not the text, so the caller's string must outlive the object; the tests
    // pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// lstat looks at a link itself rather than its target. Only the permission bits, including setuid,
// setgid and sticky, are returned, and a failed lstat gives 0.
mode_t modeof(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Without HOME the store is in the home folder of the password database, never in a shared
// folder; a relative XDG_CONFIG_HOME is ignored.
TEST(registrydirectorytest, comesfromtheuserownhomefolder) {
    // Clearing the override makes registrydirectory compute its path from the environment.
    setregistrydirectory({});
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    // XDG_CONFIG_HOME stays unset for the whole test. The inner HOME change is undone at its
    // closing brace before HOME is set again below.
    tenvironment config("XDG_CONFIG_HOME", nullptr);
    {
        // Without HOME, the path comes from the password entry of the effective user.
        tenvironment home("HOME", nullptr);
        EXPECT_EQ(registrydirectory(),
                  std::filesystem::path(entry->pw_dir) / ".config/panorel/registry");
    }
    tenvironment home("HOME", "/home/someone");
    EXPECT_EQ(registrydirectory(), "/home/someone/.config/panorel/registry");
    // A relative XDG_CONFIG_HOME is ignored, leaving the HOME-based path.
    tenvironment relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(registrydirectory(), "/home/someone/.config/panorel/registry");
}

// A store that another user made first (here: really made by a second user, with a value that
// would point our plug-in host at the other user's code) is neither read nor written.
TEST_F(registrytest, astoreofanotheruserisrefused) {
    // Declares other as the second account's id, or skips the test.
    REQUIRE_OTHER_USER(other);
    const std::filesystem::path base = folder / "shared";
    std::filesystem::create_directories(base);
    // The shared folder is world-writable with the sticky bit, like /tmp, so the other account can
    // create the store inside it.
    std::filesystem::permissions(base, std::filesystem::perms::all); // 0777, as /tmp
    ::chmod(base.c_str(), 01777);
    const std::filesystem::path store = base / ".config/panorel/registry";
    // The other account writes in a child process. Exit 0 means its write succeeded, so the store
    // exists and is owned by that account.
    ASSERT_EQ(testsupport::runasuser(other,
                                     [&] {
                                         return tregistry(store).writestring(thive::currentuser,
                                                                             "Software\\x", "Path",
                                                                             "/attacker")
                                                    ? 0
                                                    : 1;
                                     }),
              0);
    // Our process refuses both reading and writing that store, and problem names the owner's
    // numeric id.
    tregistry victim(store);
    EXPECT_FALSE(victim.readstring(thive::currentuser, "Software\\x", "Path"));
    EXPECT_FALSE(victim.writestring(thive::currentuser, "Software\\x", "Path", "mine"));
    EXPECT_NE(victim.problem().find("owned by user " + std::to_string(other)), std::string::npos)
        << victim.problem();

    // Our own folder left open to others is refused too, and said so.
    std::filesystem::create_directories(folder / "open");
    ::chmod((folder / "open").c_str(), 0777);
    // A folder of our own with mode 0777 is refused too, with its own message.
    tregistry open(folder / "open");
    EXPECT_FALSE(open.writestring(thive::currentuser, "k", "v", "1"));
    EXPECT_NE(open.problem().find("can be written by other users"), std::string::npos);
}

// The folders are made closed to others, the hive is written 0600, and a lock or hive file that
// is a symbolic link is not followed.
TEST_F(registrytest, filesareprivateandlinksarenotfollowed) {
    // After the first write, the store folder is 0700 and the hive is 0600.
    ASSERT_TRUE(registry.writestring(thive::currentuser, "k", "v", "1"));
    EXPECT_EQ(modeof(folder), 0700u);
    EXPECT_EQ(modeof(registry.hivefile(thive::currentuser)), 0600u);

    const std::filesystem::path target = folder.string() + "-target";
    std::filesystem::remove(target);
    // The lock file is the hive path plus .lock. Linked to a missing target, it must make the
    // write fail without creating that target through the link.
    std::filesystem::create_symlink(target,
                                    registry.hivefile(thive::localmachine).string() + ".lock");
    EXPECT_FALSE(registry.writestring(thive::localmachine, "k", "v", "1"));
    EXPECT_FALSE(std::filesystem::exists(target));

    std::ofstream(target) << "panorel registry 1\r\n[k]\r\n\"v\"=\"planted\"\r\n";
    // A hive that is a link to a planted file is not followed, so its value reads as absent.
    std::filesystem::create_symlink(target, registry.hivefile(thive::classesroot));
    EXPECT_FALSE(registry.readstring(thive::classesroot, "k", "v"));
    std::filesystem::remove(target);
}

// Temporary files of saves killed before their rename go at the next change of that hive; a
// fresh one (a save that may still be running) and other files stay.
TEST_F(registrytest, orphanedtemporariesareremoved) {
    ASSERT_TRUE(registry.writestring(thive::currentuser, "k", "v", "1"));
    const std::string hive = registry.hivefile(thive::currentuser).string();
    // Of these, the aged six-character suffix is an orphan and the fresh one is not. The
    // seven-letter .notours stays even when aged, and .lock belongs to the store.
    for (const char* suffix : {".a1B2c3", ".fresh1", ".notours", ".lock"})
        std::ofstream(hive + suffix) << "x";
    const std::filesystem::path unrelated = folder / "other.txt.Zz9Zz9";
    std::ofstream(unrelated) << "x";
    // Both times are set back an hour so these three files count as old.
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    for (const std::string& name : {hive + ".a1B2c3", hive + ".notours", unrelated.string()})
        ::utime(name.c_str(), &old);
    // The next write to this hive removes its aged temporary and leaves the other files alone,
    // while still storing the new value.
    ASSERT_TRUE(registry.writestring(thive::currentuser, "k", "v", "2"));
    EXPECT_FALSE(std::filesystem::exists(hive + ".a1B2c3"));
    EXPECT_TRUE(std::filesystem::exists(hive + ".fresh1"));
    EXPECT_TRUE(std::filesystem::exists(hive + ".notours"));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
    EXPECT_EQ(registry.readstring(thive::currentuser, "k", "v"), "2");

    // In a folder that only the system writes (the profile folder), every old temporary goes.
    EXPECT_EQ(removeorphanedtemporariesin(folder), 1);
    EXPECT_FALSE(std::filesystem::exists(unrelated));
    EXPECT_TRUE(std::filesystem::exists(hive + ".notours"));
    EXPECT_TRUE(std::filesystem::exists(hive + ".fresh1"));
    EXPECT_TRUE(std::filesystem::exists(hive));
}
