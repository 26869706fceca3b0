// The uninstall wizard driven as a user drives it, over an installation made in a scratch home.
#include "installer/inifile.h"
#include "installer/installation.h"
#include "installer/uninstallation.h"
#include "installer/uninstallationform.h"
#include "tests/common/applicationenvironment.h"
#include "tests/installer/scratchhome.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

// PrintTo sits in Qt's namespace so that gtest finds it by argument-dependent lookup and shows a
// failed QString comparison as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using platform::thive;
namespace fs = std::filesystem;

// A global environment is set up by gtest before the first test and torn down after the last, so
// every test here shares one QApplication-based environment for the widgets it builds.
[[maybe_unused]] const auto* qt = ::testing::AddGlobalTestEnvironment(
    new tapplicationenvironment<QApplication>("test_uninstallwizard"));

// The machine-wide uninstall entry that installing writes and uninstalling must delete.
const std::string uninstallkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\demo";
// Installing does not create this per-user key; tests that need it write it themselves.
const std::string peruserkey = "software\\Brimwell LAB.\\demo";

// Installs "demo" into <scratch>/app with the installation steps (the setup wizard's own suite
// drives those through the pages), with a "SendTo" entry, a verb and two launchers.
fs::path install(tscratchhome& scratch) {
    // The script asks for a "SendTo" entry and a wallpaper verb on .bmp, and names two launchers
    // whose titles, "Demo" and "Read me", become the .desktop files checked later.
    writefile(scratch.source() / "kelvane.inx",
              "[profile]\r\napplicationname=demo\r\nbindedfilename=demo\r\n"
              "uninstallationtitle=Demo\r\n[environment]\r\nsendto=1\r\nusername=0\r\n"
              "[Relation]\r\n.bmp=wallpaper,demo %1\r\n"
              "[ShortCut]\r\ndemo=Demo\r\nreadme=Read me\r\n");
    // The package holds the two files that the launchers point at.
    writefile(scratch.source() / "demo.qpk",
              packagebytes({{"demo", "#!/bin/sh\n"}, {"readme", "r"}}));
    writefile(scratch.source() / "kelvane", "#!/bin/sh\n");
    // .bmp already maps to "bmpfile", so the verb is written under bmpfile\shell\wallpaper.
    scratch.registry().writestring(thive::classesroot, ".bmp", "", "bmpfile");
    tinstallationrequest request;
    request.scriptfile = scratch.source() / "kelvane.inx";
    request.packagefile = scratch.source() / "demo.qpk";
    request.selfexecutable = scratch.source() / "kelvane";
    request.folder = (scratch.root() / "app").string();
    request.sendtotitle = "Demo SendTo";
    tinstallation installation(request, scratch.folders(), scratch.registry());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(installation.run(), tinstallresult::done) << installation.problem();
    return scratch.root() / "app";
}

// Walks all three pages with mouse clicks, then checks what was removed and what was kept.
TEST(Tuninstallationform, RemovesTheInstallationAndLeavesWhatTheFinishPageNames) {
    tscratchhome scratch;
    const fs::path folder = install(scratch);
    // Two levels of subfolders, and links that lead out of the folder.
    writefile(folder / "profile" / "profile_demo", "lastpage,1\r\n");
    writefile(folder / "profile" / "thumbnail" / "a.lzh", "x");
    writefile(folder / "profile" / "thumbnail" / "deeper" / "b.lzh", "x");
    writefile(scratch.root() / "outside" / "keep.txt", "mine");
    // Both links point outside the folder; removal must delete the links themselves without
    // following them.
    fs::create_directory_symlink(scratch.root() / "outside", folder / "profile" / "linked");
    fs::create_symlink(scratch.root() / "outside" / "keep.txt", folder / "keep-link");
    // A subkey under the per-user key, so that deleting the key has to take its children too.
    scratch.registry().writestring(thive::currentuser, peruserkey + "\\settings", "x", "1");
    const auto applications = scratch.datahome() / "applications";
    // The menu folder is shared; this file must outlive the uninstall.
    writefile(applications / "Brimwell Laboratory" / "Other.desktop", "made by another program");
    ASSERT_TRUE(fs::exists(applications / "Brimwell Laboratory" / "Read me.desktop"));

    Tuninstallationform wizard(folder / "kelvane.uix", scratch.folders(), scratch.registry());
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "アンインストールウィザード - Uninstall Wizard");
    // Page 0 is the opening page; Back is disabled there.
    EXPECT_EQ(wizard.pagelabel()->text(), "Uninstall: 0/2");
    EXPECT_FALSE(wizard.backbutton()->isEnabled());
    EXPECT_EQ(wizard.closebutton()->text(), "中止(&C)");
    // Next starts the uninstall. While it runs, all three buttons stay disabled.
    QTest::mouseClick(wizard.nextbutton(), Qt::LeftButton);
    EXPECT_EQ(wizard.pagelabel()->text(), "Uninstall: 1/2");
    EXPECT_FALSE(wizard.backbutton()->isEnabled());
    EXPECT_FALSE(wizard.closebutton()->isEnabled());
    EXPECT_FALSE(wizard.nextbutton()->isEnabled());
    // Polls until the work is done; ASSERT ends the test if that never happens.
    ASSERT_TRUE(waituntil([&] { return wizard.uninstalled(); }));
    EXPECT_TRUE(wizard.finishedlabel()->isVisible());
    using tbar = tuninstallation::tbar;
    for (tbar b : {tbar::files, tbar::shortcuts, tbar::information})
        EXPECT_EQ(wizard.bar(b)->value(), wizard.bar(b)->maximum()) << static_cast<int>(b);
    // Next leads to the finish page, where Close is relabelled and becomes the default button.
    QTest::mouseClick(wizard.nextbutton(), Qt::LeftButton);
    EXPECT_EQ(wizard.pagelabel()->text(), "Uninstall: 2/2");
    EXPECT_FALSE(wizard.backbutton()->isEnabled());
    EXPECT_EQ(wizard.closebutton()->text(), "終了(&C)");
    EXPECT_TRUE(wizard.closebutton()->isDefault());
    QTest::mouseClick(wizard.closebutton(), Qt::LeftButton);
    EXPECT_FALSE(wizard.isVisible());

    // Gone: the folder with everything in it, the per-user key, the listed launchers and the
    // uninstall entry.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_FALSE(scratch.registry().keyexists(thive::currentuser, peruserkey));
    EXPECT_TRUE(scratch.registry().keyexists(thive::currentuser, "software\\Brimwell LAB."));
    EXPECT_FALSE(fs::exists(applications / "Brimwell Laboratory" / "Demo.desktop"));
    EXPECT_FALSE(fs::exists(applications / "Brimwell Laboratory" / "Read me.desktop"));
    EXPECT_FALSE(scratch.registry().keyexists(thive::localmachine, uninstallkey));
    // Kept: what links pointed at, the "SendTo" entry, the verbs, "kelvane.ini", the menu
    // folder and what others put there.
    EXPECT_EQ(readfile(scratch.root() / "outside" / "keep.txt"), "mine");
    EXPECT_TRUE(fs::exists(applications / "Demo SendTo.desktop"));
    EXPECT_TRUE(scratch.registry().keyexists(thive::classesroot, "bmpfile\\shell\\wallpaper"));
    // The ini entry still names the old folder after the uninstall.
    EXPECT_EQ(tinifile(scratch.datahome() / "kelvane.ini")
                  .readstring("demo", "InstallationDirectory", ""),
              folder.string());
    EXPECT_TRUE(fs::exists(applications / "Brimwell Laboratory" / "Other.desktop"));
}

// subfolders() must list each folder before its descendants, so that walking the list backwards
// empties children before their parents.
TEST(tuninstallation, SubfoldersAreListedParentFirstSoTheWalkBackRemovesTheDeepestFirst) {
    tscratchhome scratch;
    const fs::path folder = scratch.root() / "app";
    for (const char* file : {"a/b/c/f", "a/b/g", "a/h", "d/e/i", "top"})
        writefile(folder / file, "x");
    // A link back to the scratch root; following it would loop, so it must not be entered.
    fs::create_directory_symlink(scratch.root(), folder / "a" / "up");
    const auto listed = subfolders(folder);
    ASSERT_EQ(listed.size(), 5u); // a, a/b, a/b/c, d, d/e; the link is not entered
    // For every pair, the earlier entry must not lie inside the later one. For example, "a/b/c"
    // listed before "a/b" fails.
    for (std::size_t i = 0; i < listed.size(); ++i)
        for (std::size_t j = i + 1; j < listed.size(); ++j)
            EXPECT_FALSE(listed[i].string().starts_with(listed[j].string() + "/"))
                << listed[j] << " comes after its subfolder " << listed[i];
}

TEST(tuninstallation, AMissingPerUserKeyOrUnremovableFileIsNoError) {
    tscratchhome scratch;
    const fs::path folder = install(scratch);
    // The uninstall has to cope with a per-user key that does not exist.
    ASSERT_FALSE(scratch.registry().keyexists(thive::currentuser, peruserkey));
    // A folder the user may not change keeps its files; the rest goes on.
    writefile(folder / "locked" / "busy", "x");
    // Read and execute only: the file inside cannot be unlinked, yet the directory can still be
    // listed.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    tuninstallation uninstallation(folder / "kelvane.uix", scratch.folders(), scratch.registry());
    uninstallation.run();
    // Restores write access so the scratch home can be cleaned up. The error code absorbs the
    // failure when the folder is already gone.
    std::error_code ec; // gone when root, for whom the folder was no obstacle
    fs::permissions(folder / "locked", fs::perms::owner_all, ec);
    // Root ignores the permission bits and removes everything, so these checks only hold for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(fs::exists(folder / "locked" / "busy"));
        EXPECT_FALSE(fs::exists(folder / "demo"));
    }
    EXPECT_FALSE(fs::exists(folder / "kelvane.uix"));
    EXPECT_FALSE(scratch.registry().keyexists(thive::localmachine, uninstallkey));
    EXPECT_FALSE(fs::exists(scratch.datahome() / "applications/Brimwell Laboratory/Demo.desktop"));
}

// Three uninstall-information files that must be refused: one directly in home, one reached
// through a link to home, and one not named kelvane.uix.
TEST(tuninstallation, RefusesAFolderWithoutUninstallInformationAndTheHomeFolder) {
    tscratchhome scratch;
    writefile(scratch.home() / "kelvane.uix", "[profile]\r\napplicationname=demo\r\n");
    writefile(scratch.home() / "precious.txt", "mine");
    writefile(scratch.root() / "other" / "renamed.uix", "[profile]\r\napplicationname=demo\r\n");
    writefile(scratch.root() / "other" / "precious.txt", "mine");
    fs::create_directory_symlink(scratch.home(), scratch.root() / "homelink");
    const fs::path refused[] = {scratch.home() / "kelvane.uix",
                                scratch.root() / "homelink" / "kelvane.uix",
                                scratch.root() / "other" / "renamed.uix"};
    for (const fs::path& information : refused) {
        SCOPED_TRACE(information.string());
        // The uninstall entry is written again on each pass, so every refused run starts with it
        // present.
        scratch.registry().writestring(thive::localmachine, uninstallkey, "DisplayName", "Demo");
        tuninstallation uninstallation(information, scratch.folders(), scratch.registry());
        // A non-empty refusal text marks the refusal. Running anyway must then leave the
        // neighbouring file alone.
        EXPECT_FALSE(uninstallation.refusal().empty());
        uninstallation.run();
        EXPECT_EQ(readfile(information.parent_path() / "precious.txt"), "mine");
    }
    EXPECT_TRUE(fs::exists(scratch.home() / "kelvane.uix"));
}

} // namespace
