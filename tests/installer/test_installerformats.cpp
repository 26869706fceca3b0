/*
 * Tests the installer's script and records reader, its package reader and builder, the
 * install-folder rules and the launcher files. Script reading matches section and key names
 * regardless of case, accepts both line endings, and on writing keeps every line it does not
 * change. A package is a 32-bit entry count, then 20-byte directory entries holding a 16-byte name
 * and a 32-bit size, then the contents in order. Reading refuses names that would leave the target
 * folder and sizes that run past the end.
 */
#include "installer/inifile.h"
#include "installer/installfolders.h"
#include "installer/launcher.h"
#include "installer/package.h"
#include "tests/installer/scratchhome.h"

#include <gtest/gtest.h>

namespace {

TEST(tinifile, ReadsTheScriptAsTheInstallerDoes) {
    tinifile script;
    script.parse("; made by hand\n"
                 "[Profile]\r\n"
                 "applicationname = panorel\r\n"
                 "uninstallationtitle=a=b\r\n"
                 "[environment]\n"
                 "sendto=0x10\n"
                 "username=0\n"
                 "hex=0xZZ\n"
                 "[ShortCut]\n"
                 "panorel = Panorel\n"
                 "no equals sign\n"
                 "help.html=x=ヘルプ\n"
                 "; panorel=commented out\n");
    // Names match regardless of case, and the spaces around "=" are trimmed.
    EXPECT_EQ(script.readstring("profile", "APPLICATIONNAME", ""), "panorel");
    // readstring splits at the first "=", so the value keeps "a=b".
    EXPECT_EQ(script.readstring("profile", "uninstallationtitle", ""), "a=b");
    EXPECT_EQ(script.readstring("profile", "missing", "default"), "default");
    // "0x10" reads as 16; as a bool, 16 reads as true and 0 as false.
    EXPECT_EQ(script.readinteger("environment", "sendto", 0), 16);
    EXPECT_TRUE(script.readbool("environment", "sendto", false));
    EXPECT_FALSE(script.readbool("environment", "username", true));
    // "0xZZ" does not parse, so the default -7 is answered.
    EXPECT_EQ(script.readinteger("environment", "hex", -7), -7);
    const std::vector<std::pair<std::string, std::string>> shortcuts{{"panorel", "Panorel"},
                                                                     {"help.html", "ヘルプ"}};
    // entries skips comments and lines without "=", and the help.html line comes back with only
    // the text after its second "=".
    EXPECT_EQ(script.entries("shortcut"), shortcuts);
    EXPECT_TRUE(script.entries("Erase").empty());

    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } integers[] = {{"12", true, 12}, {"0x1F", true, 31}, {"-3", true, -3},
                    {" 7 ", true, 7}, {"0x", false, 0},   {"1a", false, 0},
                    {"", false, 0},   {"--1", false, 0},  {"99999999999999999999", false, 0}};
    // Hex with 0x, a sign and surrounding spaces are accepted. A bare "0x", trailing letters, an
    // empty string, a doubled sign and a value past 64 bits are refused.
    for (const auto& i : integers) {
        std::int64_t value = 0;
        EXPECT_EQ(parsescriptinteger(i.text, value), i.ok) << i.text;
        if (i.ok) {
            EXPECT_EQ(value, i.value) << i.text;
        }
    }
}

TEST(tinifile, WritesRecordsInPlaceAndKeepsTheRest) {
    tscratchhome scratch;
    const auto file = scratch.root() / "kelvane.ini";
    writefile(file, "[other]\r\nkey=kept\r\n\r\n[demo]\r\nLicenceName=old\r\n\r\n");
    tinifile records(file);
    ASSERT_TRUE(records.loaded());
    // The existing key is rewritten in its place under the new spelling, and a line break in the
    // value becomes a space.
    records.writestring("demo", "licencename", "Alice\nsecond line");
    records.writestring("demo", "InstallationDirectory", "/opt/a=b");
    // A new key in "demo" goes after the section's last key and before its blank line; a key of a
    // new section goes into a section appended at the end.
    records.writestring("new", "x", "1");
    ASSERT_TRUE(records.save());
    EXPECT_EQ(readfile(file), "[other]\r\nkey=kept\r\n\r\n[demo]\r\nlicencename=Alice second "
                              "line\r\nInstallationDirectory=/opt/a=b\r\n\r\n[new]\r\nx=1\r\n");
    const tinifile again(file);
    EXPECT_EQ(again.readstring("demo", "InstallationDirectory", ""), "/opt/a=b");
}

TEST(tpackage, ReadsEntriesOfZeroOneAndFiveBytesAndExtractsThemWhole) {
    tscratchhome scratch;
    const auto file = scratch.root() / "p.qpk";
    // Four entries make a directory of 4 + 4 * 20 = 84 bytes, so the third entry starts after 0
    // and 1 content bytes, at 85. "\x7f" is closed before "ELF" because E and F are hex digits and
    // would otherwise extend the escape.
    writefile(file, packagebytes({{"zero", ""},
                                  {"one", "1"},
                                  {"sixteen-bytes-ok", "12345"},
                                  {"tool", "\x7f"
                                           "ELF..."}}) +
                        "trailing bytes are ignored");
    tpackage package;
    std::string error;
    ASSERT_TRUE(package.open(file, &error)) << error;
    ASSERT_EQ(package.entries().size(), 4u);
    // A name of exactly 16 bytes has no zero byte and is still read whole.
    EXPECT_EQ(package.entries()[2].name, "sixteen-bytes-ok");
    EXPECT_EQ(package.entries()[2].offset, 4u + 80u + 0u + 1u);
    const auto folder = scratch.root() / "out";
    std::filesystem::create_directories(folder);
    for (const auto& entry : package.entries())
        ASSERT_TRUE(package.extract(entry, folder / entry.name, &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / "zero"), 0u);
    EXPECT_EQ(readfile(folder / "one"), "1");
    EXPECT_EQ(readfile(folder / "sixteen-bytes-ok"), "12345");
    using std::filesystem::perms;
    // The test expects the "tool" entry to come out with the owner's execute bit set.
    EXPECT_EQ(std::filesystem::status(folder / "tool").permissions() & perms::owner_exec,
              perms::owner_exec);

    // A link in the folder is replaced, never written through.
    writefile(scratch.root() / "outside", "mine");
    std::filesystem::remove(folder / "one");
    // Replaces the extracted file with a link to a file outside the folder.
    std::filesystem::create_symlink(scratch.root() / "outside", folder / "one");
    ASSERT_TRUE(package.extract(package.entries()[1], folder / "one", &error)) << error;
    // Extraction removes the link and writes a plain file, so the link's target keeps "mine".
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "one"));
    EXPECT_EQ(readfile(scratch.root() / "outside"), "mine");
}

TEST(tpackage, RefusesNamesThatLeaveTheFolderAndSizesPastTheEnd) {
    // In "size past end" the bytes stop 2 bytes into 3 bytes of content. "size 4 GiB" overwrites
    // the size field at offset 20 with all ones.
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"empty file", ""},
        {"short count", std::string("\0\0", 2)},
        {"huge count", std::string("\xff\xff\xff\xff", 4) + std::string(60, 'a')},
        {"size past end", packagebytes({{"a", "xyz"}}).substr(0, 4 + 20 + 2)},
        {"size 4 GiB", packagebytes({{"a", ""}}).replace(4 + 16, 4, "\xff\xff\xff\xff")},
        {"dot dot", packagebytes({{"..", ""}})},
        {"dot", packagebytes({{".", ""}})},
        {"hidden dot dot", packagebytes({{"a..b", ""}})},
        {"slash", packagebytes({{"bin/x", ""}})},
        {"backslash", packagebytes({{"..\\x", ""}})},
        {"empty name", packagebytes({{"", "x"}})},
    };
    for (const auto& b : broken) {
        std::string error;
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(b.bytes.data()), b.bytes.size());
        // Every case must fail and leave a message in error.
        EXPECT_FALSE(readpackagedirectory(bytes, bytes.size(), &error)) << b.what;
        EXPECT_FALSE(error.empty()) << b.what;
    }
    // Nothing in a directory is taken for a name past its zero byte.
    std::string padded = packagebytes({{"a", ""}});
    // Offset 9 lies inside the first name field, after "a" and its zero byte; the name ends at
    // that zero, so it stays "a".
    padded[4 + 5] = 'z';
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size());
    ASSERT_TRUE(readpackagedirectory(bytes, bytes.size()));
    EXPECT_EQ(readpackagedirectory(bytes, bytes.size())->at(0).name, "a");
}

TEST(buildpackage, RefusesANameThatDoesNotFitRatherThanCuttingIt) {
    std::string error;
    // A 17-byte name is refused, with an error that names it, rather than cut to 16 bytes.
    EXPECT_FALSE(buildpackage({{"seventeen-bytes-x", ""}}, &error));
    EXPECT_NE(error.find("seventeen-bytes-x"), std::string::npos);
    EXPECT_FALSE(buildpackage({{"../x", ""}}));
    const auto bytes = buildpackage({{"zero", ""}, {"one", "1"}, {"five", "12345"}});
    ASSERT_TRUE(bytes);
    // A built package matches the helper's layout byte for byte.
    EXPECT_EQ(*bytes, packagebytes({{"zero", ""}, {"one", "1"}, {"five", "12345"}}));
}

TEST(installfolders, FoldersComeFromTheRegistryWhenRecordedElseFromTheUsersDataFolder) {
    tscratchhome scratch;
    tinstallfolders folders = scratch.folders();
    // With nothing recorded in the registry, the folders come from the scratch data home and home,
    // and sendto falls back to programs.
    EXPECT_EQ(folders.windows, scratch.datahome().string() + "/");
    EXPECT_EQ(folders.programfiles, scratch.home().string() + "/.local/opt/");
    EXPECT_EQ(folders.programs, scratch.datahome().string() + "/applications/");
    EXPECT_EQ(folders.sendto, folders.programs);
    // A recorded absolute folder is used, with its trailing slashes reduced to one.
    scratch.registry().writestring(platform::thive::localmachine, currentversionkey,
                                   "ProgramFilesDir", "/srv/programs//");
    // A relative value is ignored, so sendto still falls back to programs.
    scratch.registry().writestring(platform::thive::currentuser, shellfolderskey, "SendTo",
                                   "relative/is/ignored");
    folders = scratch.folders();
    EXPECT_EQ(folders.programfiles, "/srv/programs/");
    EXPECT_EQ(folders.sendto, folders.programs);

    EXPECT_EQ(withouttrailingslash("/opt/demo///"), "/opt/demo");
    EXPECT_EQ(withtrailingslash("/opt/demo"), "/opt/demo/");
    // staysinside refuses empty, absolute and backslash paths and any ".." part, but allows ".."
    // inside a name and a leading dot.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a\\b", ".."})
        EXPECT_FALSE(staysinside(bad)) << bad;
    for (const char* good : {"a", "a/b", "a..b", ".hidden"})
        EXPECT_TRUE(staysinside(good)) << good;
}

TEST(launcher, QuotesWhatTheExecLineReservesAndNamesTheFileOnce) {
    // ".desktop" is added unless the name already ends with it, in any case.
    EXPECT_EQ(launcherpath("/m/Demo"), "/m/Demo.desktop");
    EXPECT_EQ(launcherpath("/m/Demo.DESKTOP"), "/m/Demo.DESKTOP");
    const std::string text = launchertext("100% $HOME", "/opt/my app/run$%", false);
    EXPECT_NE(text.find("Name=100% $HOME\n"), std::string::npos) << text;
    // Name keeps the text as it is. In Exec the path is quoted, "$" gets a backslash that is
    // itself doubled in the file, and "%" is doubled.
    EXPECT_NE(text.find("Exec=\"/opt/my app/run\\\\$%%\"\n"), std::string::npos) << text;
    // Path is the folder that holds the program.
    EXPECT_NE(text.find("Path=/opt/my app\n"), std::string::npos) << text;

    tscratchhome scratch;
    const auto link = scratch.root() / "menu" / "Demo";
    ASSERT_TRUE(createshortcut("/opt/my app/run$%", link.string()));
    const std::string command = "desktop-file-validate '" + link.string() + ".desktop'";
    // The written launcher must pass the external desktop-file-validate check, run through
    // std::system, with exit status 0.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
