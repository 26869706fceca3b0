#include "peerprocess.h"

#include "platform/desktopcolor.h"
#include "platform/registry.h"
#include "platform/registryhive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace platform;

namespace {

class registrytest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("registry-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        setregistrydirectory(folder);
        registry = tregistry(folder);
    }
    void TearDown() override {
        setregistrydirectory({});
        std::filesystem::remove_all(folder);
    }
    std::string filetext(thive hive) {
        std::ifstream in(registry.hivefile(hive), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder = "/nonexistent";
    tregistry registry{folder};
};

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
    EXPECT_TRUE(registry.createkey(thive::localmachine, uninstall));
    EXPECT_TRUE(registry.keyexists(thive::localmachine, "software\\microsoft"));
    EXPECT_TRUE(registry.valuenames(thive::localmachine, uninstall).empty());
    EXPECT_TRUE(
        registry.writestring(thive::localmachine, uninstall, "DisplayName", "壁紙 A=B \"q\"\n"));
    EXPECT_TRUE(registry.writestring(thive::localmachine, uninstall, "", "default"));
    EXPECT_EQ(registry.readstring(thive::localmachine, uninstall, "DisplayName"),
              "壁紙 A=B \"q\"\n");
    EXPECT_EQ(registry.readstring(thive::localmachine, uninstall, ""), "default");

    EXPECT_TRUE(registry.deletevalue(thive::localmachine, uninstall, "displayname"));
    EXPECT_FALSE(registry.deletevalue(thive::localmachine, uninstall, "displayname"));
    EXPECT_FALSE(registry.readstring(thive::localmachine, uninstall, "DisplayName"));

    EXPECT_TRUE(registry.deletekey(thive::localmachine, "Software\\Microsoft"));
    EXPECT_FALSE(registry.keyexists(thive::localmachine, uninstall));
    EXPECT_TRUE(registry.keyexists(thive::localmachine, "Software"));
    EXPECT_FALSE(registry.deletekey(thive::localmachine, "Software\\Microsoft"));
    EXPECT_FALSE(registry.deletekey(thive::localmachine, ""));
    EXPECT_FALSE(registry.createkey(thive::localmachine, "bad\nkey"));
}

TEST_F(registrytest, hivefilesarereadleniently) {
    std::filesystem::create_directories(folder);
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
        EXPECT_EQ(value->find_first_not_of(value->front()), std::string::npos);
    }
    EXPECT_TRUE(registry.readstring(thive::currentuser, "software\\test", "big"));
}

TEST_F(registrytest, desktopcolourisstoredasthreedecimals) {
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
    for (const row& r :
         {row{"1 2 3 ", 0x030201}, row{"1 2 3", 0x030201}, row{"255 255 255 ", 0xFFFFFF},
          row{"256 0 0 ", 0x808000}, row{"1 2 ", 0x808000}, row{"a b c ", 0x808000},
          row{"", 0x808000}, row{"1 2 3 4 ", 0x808000}, row{"-1 0 0 ", 0x808000}}) {
        registry.writestring(thive::currentuser, "control panel\\colors", "Background", r.text);
        EXPECT_EQ(desktopcolor(), r.color) << r.text;
    }
}

} // namespace
