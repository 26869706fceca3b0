// The setup wizard driven as a user drives it, in a scratch home, with real files, launchers and
// registry store.
#include "installer/inifile.h"
#include "installer/installationform.h"
#include "installer/kelvanestart.h"
#include "installer/package.h"
#include "tests/common/applicationenvironment.h"
#include "tests/installer/scratchhome.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Lets googletest print a QString in failure messages as its text in quotes, not as raw bytes;
// declaring it beside QString lets the library's lookup find it whether or not Qt is built inside
// a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using platform::thive;

// The application object every test in this file needs before it creates a widget; the pointer
// itself is never read.
[[maybe_unused]] const auto* qt = ::testing::AddGlobalTestEnvironment(
    new tapplicationenvironment<QApplication>("test_setupwizard"));

// Builds the text of a "kelvane.inx" with CRLF line ends: a profile naming "demo", then the
// environment switches, then `sections` appended as given. For example, script(false, true) gives
// "sendto=0" and "username=1", which leaves the "SendTo" page out and keeps the user name page.
std::string script(bool sendto, bool username, std::string_view sections = "") {
    return "[profile]\r\napplicationname=demo\r\nbindedfilename=demo\r\n"
           "uninstallationtitle=Demo テスト\r\n\r\n[environment]\r\nsendto=" +
           std::string(sendto ? "0x1" : "0") + "\r\nusername=" + (username ? "1" : "0") + "\r\n" +
           std::string(sections);
}

// The installer's folder: "kelvane.inx", the package and a small stand-in for the program.
void prepare(tscratchhome& scratch, const std::string& inx, const std::string& package) {
    // The wizard is opened on these three files in the source folder, so each test calls this
    // before openwizard.
    writefile(scratch.source() / "kelvane.inx", inx);
    writefile(scratch.source() / "demo.qpk", package);
    // The program the wizard copies into the data folder as the uninstaller; the first test checks
    // that the copy holds exactly this text and is executable.
    writefile(scratch.source() / "kelvane", "#!/bin/sh\n");
}

// Shown at once, since the tests check focus and visibility, and the close button hides the
// window.
std::unique_ptr<Tinstallationform> openwizard(tscratchhome& scratch) {
    auto wizard = std::make_unique<Tinstallationform>(scratch.source() / "kelvane.inx",
                                                      scratch.source() / "kelvane",
                                                      scratch.folders(), scratch.registry());
    wizard->show();
    return wizard;
}

// An assertion in a void helper only leaves the helper, so callers that loop must check
// HasFatalFailure themselves, as walktoinstallation does.
void next(Tinstallationform& wizard) {
    ASSERT_TRUE(wizard.nextbutton()->isEnabled()) << "on page " << wizard.currentpage();
    QTest::mouseClick(wizard.nextbutton(), Qt::LeftButton);
}

void back(Tinstallationform& wizard) {
    ASSERT_TRUE(wizard.backbutton()->isEnabled()) << "on page " << wizard.currentpage();
    QTest::mouseClick(wizard.backbutton(), Qt::LeftButton);
}

// True once the installation thread has finished either way; polled through waituntil, which keeps
// events flowing.
bool ended(const Tinstallationform& wizard) {
    return wizard.installed() || wizard.failed();
}

// A bar counts as full only when it has a real range; a bar at 0 of 0 to 0 would otherwise pass.
bool barfull(const QProgressBar* bar) {
    return bar->value() == bar->maximum() && bar->maximum() > bar->minimum();
}

// Walks from the first page to the installation page, typing what the pages ask for.
void walktoinstallation(Tinstallationform& wizard, const QString& folder) {
    // Each pass fills in what the current page needs and presses Next, so it works whichever
    // optional pages the script turns on.
    while (wizard.currentpage() != Tinstallationform::installing) {
        if (wizard.currentpage() == Tinstallationform::username &&
            wizard.usernameedit()->text().isEmpty())
            QTest::keyClicks(wizard.usernameedit(), "Alice");
        // With an empty `folder` the page keeps what it shows, the default or the recorded folder;
        // otherwise selectAll makes the typed text replace it.
        if (wizard.currentpage() == Tinstallationform::folder && !folder.isEmpty()) {
            wizard.folderedit()->selectAll();
            QTest::keyClicks(wizard.folderedit(), folder);
        }
        next(wizard);
        // Without this, a disabled Next would fail the assertion in next() and the loop would spin
        // on the same page forever.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(Tinstallationform, InstallsEverythingThePagesAndScriptAskFor) {
    tscratchhome scratch;
    scratch.registry().writestring(thive::classesroot, ".bmp", "", "bmpfile");
    prepare(scratch,
            script(true, true,
                   // Names that would reach outside the folder are passed over.
                   "[Erase]\r\nobsolete.txt=1\r\n../outside.txt=1\r\n"
                   "[Rename]\r\nfive.new = five.txt\r\none=../stolen\r\n"
                   "[Relation]\r\n.bmp=wallpaper,demo \"%1\"\r\n.xyz=open,demo\r\n"
                   "[ShortCut]\r\ndemo=Demo\r\nreadme.txt=はじめに\r\ndemo=../../escaped\r\n"),
            packagebytes({{"empty", ""},
                          {"one", "1"},
                          {"five.new", "12345"},
                          {"obsolete.txt", "old"},
                          {"readme.txt", "read me"},
                          {"demo", "#!/bin/sh\necho demo\n"}}));
    // A file outside the target that "../outside.txt" under [Erase] would reach; it must still
    // hold "mine" after the installation.
    writefile(scratch.root() / "outside.txt", "mine");
    auto wizard = openwizard(scratch);
    EXPECT_EQ(wizard->windowTitle(), "セットアップウィザード - Setup Wizard");
    EXPECT_EQ(wizard->titlelabel()->text(), "Demo テスト");
    // Eight pages, counted 0 to 7, as the "Setup: n/7" labels below show; page 5 is the "SendTo"
    // one.
    EXPECT_EQ(wizard->pagelist()->count(), 8);
    EXPECT_EQ(wizard->pagelist()->itemText(5), "「送る」への登録");

    // What each page should show: its caption, which of the three buttons are enabled, and the
    // close button's text.
    struct tstate {
        const char* label;
        bool back;
        bool next;
        bool close;
        const char* closetext;
    };
    auto expectstate = [&](const tstate& s) {
        EXPECT_EQ(wizard->pagelabel()->text(), s.label);
        EXPECT_EQ(wizard->backbutton()->isEnabled(), s.back) << s.label;
        EXPECT_EQ(wizard->nextbutton()->isEnabled(), s.next) << s.label;
        EXPECT_EQ(wizard->closebutton()->isEnabled(), s.close) << s.label;
        EXPECT_EQ(wizard->closebutton()->text(), s.closetext) << s.label;
    };
    // The first page: no way back, and closing means cancelling.
    expectstate({"Setup: 0/7", false, true, true, "中止(&C)"});
    // Three presses lead from page 0 to the user name page, 3.
    next(*wizard);
    next(*wizard);
    next(*wizard);
    // The user name page: focused, and no way on while the name is empty.
    expectstate({"Setup: 3/7", true, false, true, "中止(&C)"});
    // Focus is only checked when the window is active, since a widget in an inactive window never
    // reports focus.
    EXPECT_TRUE(wizard->usernameedit()->hasFocus() || !wizard->isActiveWindow());
    QTest::keyClicks(wizard->usernameedit(), "Alice");
    EXPECT_TRUE(wizard->nextbutton()->isEnabled());
    next(*wizard);
    // The folder page: the program files default, editable; empty blocks the way on.
    EXPECT_EQ(wizard->folderedit()->text().toStdString(),
              (scratch.home() / ".local/opt/demo").string());
    EXPECT_FALSE(wizard->folderedit()->isReadOnly());
    // A folder whose path holds a blank, so the Exec line check further down can see the quoting.
    const std::filesystem::path folder = scratch.root() / "Program Files" / "demo";
    // Empty, relative, the home folder or above it: no way on, and the status bar says why.
    for (const char* refused : {"", "relative/demo", "~", "~/", "/"}) {
        wizard->folderedit()->setText(refused);
        EXPECT_FALSE(wizard->nextbutton()->isEnabled()) << refused;
        EXPECT_FALSE(wizard->statustext().isEmpty()) << refused;
    }
    // A folder below the home folder is accepted although "~" and "~/" themselves are refused.
    wizard->folderedit()->setText("~/apps/demo");
    EXPECT_TRUE(wizard->nextbutton()->isEnabled());
    EXPECT_TRUE(wizard->statustext().isEmpty());
    // Typed with a trailing "/"; the record in "kelvane.ini" is checked to hold it without one.
    wizard->folderedit()->clear();
    QTest::keyClicks(wizard->folderedit(), QString::fromStdString(folder.string() + "/"));
    next(*wizard);
    // The "SendTo" name starts as the uninstallation title from the script; the new name becomes
    // the launcher's file name.
    EXPECT_EQ(wizard->sendtoedit()->text(), "Demo テスト");
    wizard->sendtoedit()->setText("壁紙にする");
    next(*wizard);
    // The installation page: nothing but waiting until it is done.
    expectstate({"Setup: 6/7", false, false, false, "中止(&C)"});
    ASSERT_TRUE(waituntil([&] { return ended(*wizard); }));
    ASSERT_TRUE(wizard->installed());
    EXPECT_TRUE(wizard->finishedlabel()->isVisible());
    for (tinstallbar b : {tinstallbar::files, tinstallbar::information, tinstallbar::environment})
        EXPECT_TRUE(barfull(wizard->bar(b))) << static_cast<int>(b);
    // Done, but still on the installation page: only Next is enabled.
    expectstate({"Setup: 6/7", false, true, false, "中止(&C)"});
    next(*wizard);
    // The last page turns the close button into "終了" and makes it the default, so Enter ends the
    // wizard.
    expectstate({"Setup: 7/7", false, false, true, "終了(&C)"});
    EXPECT_TRUE(wizard->closebutton()->isDefault());
    // Unlike cancelling on earlier pages, closing here asks nothing, so no answerer is needed.
    QTest::mouseClick(wizard->closebutton(), Qt::LeftButton); // no question on the last page
    EXPECT_FALSE(wizard->isVisible());

    // The files, with the erasure and renaming applied after copying.
    const struct {
        const char* name;
        const char* content;
    } files[] = {{"empty", ""}, {"one", "1"}, {"five.txt", "12345"}, {"readme.txt", "read me"}};
    for (const auto& f : files) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / f.name)) << f.name;
        EXPECT_EQ(readfile(folder / f.name), f.content) << f.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "obsolete.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "five.new"));
    EXPECT_EQ(readfile(scratch.root() / "outside.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(scratch.root() / "Program Files" / "stolen"));
    EXPECT_FALSE(std::filesystem::exists(scratch.datahome() / "escaped.desktop"));
    using std::filesystem::perms;
    // The installed "demo" is executable by its owner while the plain data file "one" is not.
    EXPECT_NE(std::filesystem::status(folder / "demo").permissions() & perms::owner_exec,
              perms::none);
    EXPECT_EQ(std::filesystem::status(folder / "one").permissions() & perms::owner_exec,
              perms::none);
    // The installation script is kept in the folder as "kelvane.uix", the file the uninstall entry
    // names.
    EXPECT_EQ(readfile(folder / "kelvane.uix"), readfile(scratch.source() / "kelvane.inx"));
    // Files are written under temporary names that hold ".kelvane-"; none may be left once the
    // installation ends.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".kelvane-"), std::string::npos)
            << "a temporary file was left: " << entry.path();

    // The records: "kelvane.ini" without the trailing "/", the uninstall entry, the copy of the
    // installer that uninstalls.
    const tinifile records(scratch.datahome() / "kelvane.ini");
    // Stored without the trailing "/" that was typed on the folder page.
    EXPECT_EQ(records.readstring("demo", "InstallationDirectory", ""), folder.string());
    EXPECT_EQ(records.readstring("demo", "LicenceName", ""), "Alice");
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\demo";
    EXPECT_EQ(scratch.registry().readstring(thive::localmachine, key, "DisplayName"),
              "Demo テスト");
    // The uninstaller copy and the script in the folder, joined by one blank; the round trip test
    // splits this string at that blank.
    EXPECT_EQ(scratch.registry().readstring(thive::localmachine, key, "UninstallString"),
              (scratch.datahome() / "kelvane").string() + " " + (folder / "kelvane.uix").string());
    EXPECT_EQ(readfile(scratch.datahome() / "kelvane"), "#!/bin/sh\n");
    EXPECT_NE(std::filesystem::status(scratch.datahome() / "kelvane").permissions() &
                  perms::owner_exec,
              perms::none);

    // The shell verb of a known file type; an extension without a type is passed over.
    EXPECT_EQ(
        scratch.registry().readstring(thive::classesroot, "bmpfile\\shell\\wallpaper\\command", ""),
        folder.string() + "/demo \"%1\"");
    // The key an empty type name would give; ".xyz" has no type in the store, so its verb must not
    // be written anywhere.
    EXPECT_FALSE(scratch.registry().keyexists(thive::classesroot, "\\shell\\open"));

    // The launchers: the start menu's and the "SendTo" one, all valid desktop entries.
    const auto applications = scratch.datahome() / "applications";
    // The start menu folder is named after the publisher, not after the program.
    const auto menu = applications / "Brimwell Laboratory";
    const std::string demo = readfile(menu / "Demo.desktop");
    // The folder holds a blank, so the program is quoted on the Exec line.
    EXPECT_NE(demo.find("Exec=\"" + (folder / "demo").string() + "\"\n"), std::string::npos)
        << demo;
    // The working directory line holds the folder as it is, without quotes.
    EXPECT_NE(demo.find("Path=" + folder.string() + "\n"), std::string::npos) << demo;
    EXPECT_NE(demo.find("Comment=Brimwell Laboratory's Application\n"), std::string::npos);
    // A document opens with the user's preferred application.
    const std::string readme = readfile(menu / "はじめに.desktop");
    // A document gets a launcher too, opened through xdg-open with the quoted path.
    EXPECT_NE(readme.find("Name=はじめに\n"), std::string::npos) << readme;
    EXPECT_NE(readme.find("Exec=xdg-open \"" + (folder / "readme.txt").string() + "\"\n"),
              std::string::npos)
        << readme;
    // The "SendTo" launcher is hidden from menus, accepts folders as well as files, and takes a
    // list of files through %F.
    const std::string sendto = readfile(applications / "壁紙にする.desktop");
    EXPECT_NE(sendto.find("NoDisplay=true\n"), std::string::npos) << sendto;
    EXPECT_NE(sendto.find("inode/directory;"), std::string::npos) << sendto;
    EXPECT_NE(sendto.find(" %F\n"), std::string::npos) << sendto;
    // Each launcher written must pass desktop-file-validate, which returns 0 for a valid entry.
    for (const auto& launcher :
         {menu / "Demo.desktop", menu / "はじめに.desktop", applications / "壁紙にする.desktop"}) {
        const std::string command = "desktop-file-validate '" + launcher.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << launcher;
    }
}

TEST(Tinstallationform, SkipsTheOptionalPagesInBothDirections) {
    const struct {
        bool sendto;
        bool username;
        // Page numbers visited on the way to the installation page, which is 6; page 3 asks for
        // the user name and 5 for the "SendTo" name.
        std::vector<int> forward; // pages from the first to the installation page
    } cases[] = {
        {true, true, {0, 1, 2, 3, 4, 5, 6}},
        {false, true, {0, 1, 2, 3, 4, 6}},
        {true, false, {0, 1, 2, 4, 5, 6}},
        {false, false, {0, 1, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sendto) + std::to_string(c.username));
        tscratchhome scratch;
        prepare(scratch, script(c.sendto, c.username), packagebytes({}));
        auto wizard = openwizard(scratch);
        // Filled in ahead, so Next on the user name page is enabled and the walk does not stop
        // there.
        if (c.username)
            wizard->usernameedit()->setText("Bob");
        std::vector<int> forward{wizard->currentpage()};
        // The walk stops one page short of installing, so going back is still possible; with
        // "SendTo" off that is the folder page, 4.
        const int lastbeforeinstalling =
            c.sendto ? Tinstallationform::sendto : Tinstallationform::folder;
        while (wizard->currentpage() != lastbeforeinstalling) {
            next(*wizard);
            forward.push_back(wizard->currentpage());
        }
        std::vector<int> backward{wizard->currentpage()};
        // Back to page 0, which must visit in reverse the same pages as the way forward.
        while (wizard->currentpage() > 0) {
            back(*wizard);
            backward.push_back(wizard->currentpage());
        }
        // The walk stopped before page 6, so the last expected page is dropped; for {false, false}
        // this leaves 0, 1, 2, 4.
        std::vector<int> expected(c.forward.begin(), c.forward.end() - 1);
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(std::vector<int>(backward.rbegin(), backward.rend()), expected);
        // And on through the installation: no "SendTo" launcher when the page was not offered.
        walktoinstallation(*wizard, QString::fromStdString((scratch.root() / "app").string()));
        ASSERT_TRUE(waituntil([&] { return ended(*wizard); }));
        EXPECT_TRUE(wizard->installed());
        // The "SendTo" name was left at its default, so the launcher carries the uninstallation
        // title.
        EXPECT_EQ(std::filesystem::exists(scratch.datahome() / "applications/Demo テスト.desktop"),
                  c.sendto);
        // The default "?" tells a missing key from an empty one: with the user name page off, the
        // name is still written, as empty.
        EXPECT_EQ(
            tinifile(scratch.datahome() / "kelvane.ini").readstring("demo", "LicenceName", "?"),
            c.username ? "Bob" : "");
    }
}

TEST(Tinstallationform, AnExistingInstallationKeepsItsRecordedFolder) {
    tscratchhome scratch;
    prepare(scratch, script(false, true), packagebytes({{"one", "1"}}));
    const std::filesystem::path recorded = scratch.root() / "installed";
    // An earlier installation recorded for "demo", with a user name and a folder that the wizard
    // should take over.
    writefile(scratch.datahome() / "kelvane.ini",
              "[demo]\r\nLicenceName=Carol\r\nInstallationDirectory=" + recorded.string() + "\r\n");
    // First with a recorded folder that holds no "kelvane.uix", then with one that does; both
    // passes must install into the recorded folder.
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        if (installed)
            writefile(recorded / "kelvane.uix", script(false, true));
        auto wizard = openwizard(scratch);
        // The user name page starts with the recorded name.
        EXPECT_EQ(wizard->usernameedit()->text(), "Carol");
        walktoinstallation(*wizard, {});
        ASSERT_TRUE(waituntil([&] { return ended(*wizard); }) && wizard->installed());
        EXPECT_EQ(readfile(recorded / "one"), "1");
    }
    // The folder page itself: locked and grey once the folder holds an installation.
    auto wizard = openwizard(scratch);
    // setpage jumps straight to a page; the lock is decided when the folder page is entered.
    wizard->setpage(Tinstallationform::folder);
    EXPECT_EQ(wizard->folderedit()->text().toStdString(), recorded.string());
    EXPECT_TRUE(wizard->folderedit()->isReadOnly());
    // A locked folder field is greyed through its style sheet.
    EXPECT_TRUE(wizard->folderedit()->styleSheet().contains("silver"));
    // Once "kelvane.uix" is gone, leaving the page and coming back unlocks the field, since the
    // check is made anew on each entry.
    std::filesystem::remove(recorded / "kelvane.uix");
    wizard->setpage(Tinstallationform::username);
    wizard->setpage(Tinstallationform::folder);
    EXPECT_FALSE(wizard->folderedit()->isReadOnly());
}

TEST(Tinstallationform, CancellingAsksFirst) {
    tscratchhome scratch;
    prepare(scratch, script(false, false), packagebytes({}));
    auto wizard = openwizard(scratch);
    {
        // The answerer replies No to the question box and records it as "caption|text".
        tboxanswerer answerer(false);
        QTest::mouseClick(wizard->closebutton(), Qt::LeftButton);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0], "確認|セットアップを中止します。");
        EXPECT_TRUE(wizard->isVisible());
    }
    tboxanswerer answerer(true);
    // Escape leads to the same question as the close button; this time Yes hides the wizard.
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_FALSE(wizard->isVisible());
    // Cancelling on the first page writes no records.
    EXPECT_FALSE(std::filesystem::exists(scratch.datahome() / "kelvane.ini"));
}

TEST(Tinstallationform, ABrokenOrMissingPackageStopsBeforeAnythingIsWritten) {
    const std::string copyfailed = "失敗|何らかの理由でファイルのコピーに失敗しました。"
                                   "本プログラムの旧版が起動中の場合はいったん終了させて下さい。";
    const std::string notnormal = "失敗|インストールは正常終了しませんでした。";
    // Drops the last byte, so the content of "b" runs past the end of the package.
    std::string pastend = packagebytes({{"a", "12"}, {"b", "345"}});
    pastend.pop_back();
    const struct {
        const char* what;
        std::optional<std::string> package; // none: no package file at all
        std::string firstmessage;
    } cases[] = {
        {"no package", std::nullopt, "失敗|書庫ファイルが見つかりません。"},
        {"0 bytes", std::string(), copyfailed},
        {"count only", std::string("\1\0\0", 3), copyfailed},
        {"content past the end", pastend, copyfailed},
        {"directory past the end", std::string("\5\0\0\0", 4) + std::string(30, 'x'), copyfailed},
        {"parent name", packagebytes({{"..", "x"}}), copyfailed},
        {"path name", packagebytes({{"../../evil", "x"}}), copyfailed},
        {"backslash name", packagebytes({{"a\\b", "x"}}), copyfailed},
        {"empty name", packagebytes({{"ok", "1"}, {"", "x"}}), copyfailed},
    };
    // Each case gets a fresh scratch home, so nothing left by one case can hide a write in
    // another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tscratchhome scratch;
        // A case without a package still needs the other files, so an empty one is written and
        // then removed.
        prepare(scratch, script(false, false), c.package.value_or(""));
        if (!c.package)
            std::filesystem::remove(scratch.source() / "demo.qpk");
        auto wizard = openwizard(scratch);
        // Answers every box that comes up and records what it said.
        tboxanswerer answerer;
        const std::filesystem::path folder = scratch.root() / "target";
        walktoinstallation(*wizard, QString::fromStdString(folder.string()));
        ASSERT_TRUE(waituntil([&] { return ended(*wizard); }));
        EXPECT_TRUE(wizard->failed());
        EXPECT_FALSE(wizard->isVisible());
        ASSERT_GE(answerer.seen().size(), 1u);
        EXPECT_TRUE(answerer.seen()[0].startsWith(QString::fromStdString(c.firstmessage)))
            << answerer.seen()[0].toStdString();
        // When a package was found but could not be read, a second box follows saying that the
        // installation did not end normally.
        if (c.package) {
            ASSERT_EQ(answerer.seen().size(), 2u);
            EXPECT_EQ(answerer.seen()[1], QString::fromStdString(notnormal));
        }
        // None of these packages may create the target folder, a file outside it or the records.
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(std::filesystem::exists(scratch.root() / "evil"));
        EXPECT_FALSE(std::filesystem::exists(scratch.datahome() / "kelvane.ini"));
    }
}

TEST(Tinstallationform, AFileThatCannotBeWrittenEndsTheInstallation) {
    tscratchhome scratch;
    prepare(scratch, script(false, false), packagebytes({{"first", "new"}, {"second", "new"}}));
    const std::filesystem::path folder = scratch.root() / "target";
    // Replaced first, before the failure on "second".
    writefile(folder / "first", "old");
    // A folder with something in it stands where "second" should be written, so that write fails.
    std::filesystem::create_directories(folder / "second" / "inside"); // not a file to replace
    auto wizard = openwizard(scratch);
    tboxanswerer answerer;
    walktoinstallation(*wizard, QString::fromStdString(folder.string()));
    ASSERT_TRUE(waituntil([&] { return ended(*wizard); }));
    EXPECT_TRUE(wizard->failed());
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_TRUE(answerer.seen()[0].startsWith("失敗|何らかの理由でファイルのコピーに失敗"));
    // The file written before the failure stays as written, and the folder in the way is left
    // untouched.
    EXPECT_EQ(readfile(folder / "first"), "new");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "second" / "inside"));
    // The installation script is copied only after every file, so a failed copy leaves none
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "kelvane.uix"));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".kelvane-"), std::string::npos);
}

TEST(Tinstallationform, ARecordThatCannotBeWrittenIsReportedWithItsFileName) {
    tscratchhome scratch;
    prepare(scratch, script(false, false), packagebytes({{"one", "1"}}));
    // A folder with something inside it stands where the records file goes, so it cannot be
    // written.
    std::filesystem::create_directories(scratch.datahome() / "kelvane.ini" / "in the way");
    auto wizard = openwizard(scratch);
    tboxanswerer answerer;
    walktoinstallation(*wizard, QString::fromStdString((scratch.root() / "app").string()));
    ASSERT_TRUE(waituntil([&] { return ended(*wizard); }));
    EXPECT_TRUE(wizard->failed());
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_TRUE(answerer.seen()[0].startsWith("失敗|"));
    // The failure names the records file, so the user can see which file was in the way.
    EXPECT_TRUE(answerer.seen()[0].contains(
        QString::fromStdString((scratch.datahome() / "kelvane.ini").string())))
        << answerer.seen()[0].toStdString();
    EXPECT_EQ(answerer.seen()[1], "失敗|インストールは正常終了しませんでした。");
}

TEST(kelvanestart, ChoosesTheWizardFromTheParametersAndTheScriptBesideTheProgram) {
    tscratchhome scratch;
    const auto folder = scratch.source();
    // A script in a folder whose name holds a blank, reached below through parameters split at
    // that blank.
    writefile(scratch.root() / "my app" / "kelvane.uix", "x");
    const std::string uix = (scratch.root() / "my app" / "kelvane.uix").string();
    // "…/my" followed by "" and "app/kelvane.uix": the parameters are joined with blanks, skipping
    // the empty one, back into the path of the script.
    const std::string split = (scratch.root() / "my").string();
    const struct {
        std::vector<std::string> parameters;
        bool inx;
        tkelvanestart::tmode mode;
        std::string_view message;
    } cases[] = {
        {{}, false, tkelvanestart::failure, cannotstartalone},
        {{}, true, tkelvanestart::setup, ""},
        {{"whatever"}, true, tkelvanestart::setup, ""},
        {{split, "", "app/kelvane.uix"}, true, tkelvanestart::uninstall, ""},
        {{split, "app/kelvane.UIX"}, false, tkelvanestart::failure, nosetupinformation},
        {{(scratch.root() / "gone.uix").string()},
         true,
         tkelvanestart::failure,
         nosetupinformation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joinparameters(c.parameters));
        // The same folder serves every case, so each case writes or removes the script beside the
        // program.
        if (c.inx)
            writefile(folder / "kelvane.inx", "[profile]\r\n");
        else
            std::filesystem::remove(folder / "kelvane.inx");
        // Decides from the parameters, the program's name and its folder which wizard to start, or
        // what failure to report.
        const tkelvanestart start = decidestart(c.parameters, "kelvane", folder);
        EXPECT_EQ(start.mode, c.mode);
        EXPECT_EQ(start.message, c.message);
        // Only an uninstall carries the file it found, the joined path of "kelvane.uix".
        if (c.mode == tkelvanestart::uninstall) {
            EXPECT_EQ(start.file.string(), uix);
        }
    }
    // Of eleven parameters the first nine count, "1" to "8" and an empty one; the empty one is
    // skipped, so "9" and "10" never appear.
    EXPECT_EQ(joinparameters(
                  std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "", "9", "10"}),
              "1 2 3 4 5 6 7 8")
        << "only the first nine count, empty ones skipped";
}

} // namespace
