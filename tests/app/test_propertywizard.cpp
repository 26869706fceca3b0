// The property wizard on a real main window in a scratch world: the pages are driven with keys
// and clicks, the choosers are Qt's real file dialogs, and what the wizard changed is read back
// from the live objects, from the profile files and from a restarted main window.
#include "app/dialogs.h"
#include "app/mainform.h"
#include "app/propertywizard.h"
#include "tests/app/mainformfixture.h"
#include "tests/app/wizarddriver.h"

#include "common/gaugepanel.h"
#include "common/profiler.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch world, and message boxes are caught as "caption: text" strings in
// boxes instead of being shown, so a test can check which failure was reported without any window
// blocking it.
class propertywizard : public testing::Test {
protected:
    void SetUp() override {
        setmessageboxservice(
            [this](std::string_view text, std::string_view caption, tmessageboxicon) {
                boxes.push_back(std::string(caption) + ": " + std::string(text));
            });
    }
    // Clears the message box service again so the capture, which holds this fixture, is not
    // reached from a later test.
    void TearDown() override { setmessageboxservice({}); }

    // The main window is built without starting the viewer, so these tests run with no second
    // program; its propertywizard member is reset before a test opens wizards itself.
    std::unique_ptr<Tmainform> start() {
        Tmainform::toptions options;
        options.startviewer = false;
        auto form = std::make_unique<Tmainform>(options);
        form->propertywizard = {};
        return form;
    }
    // Every call builds a new wizard on the same main window. Ending the returned pointer closes
    // that wizard, and several tests rely on this: the closing is when the last page, the
    // selection choice and the main window's settings are stored.
    std::unique_ptr<Tpropertywizardform> open(Tmainform& form) {
        return std::make_unique<Tpropertywizardform>(form);
    }
    // Reads the value as stored in the profile file, not from the live object; "(missing)" makes
    // an absent key fail the comparison with a readable value.
    std::string mainsetting(const std::string& key) {
        return tprofiler("profile_mainform").readstring(key, "(missing)");
    }

    tmainworld world;
    std::vector<std::string> boxes;
};

QLineEdit* edit(const QWidget& wizard, const char* name) {
    return child<QLineEdit>(wizard, name);
}
QComboBox* combo(const QWidget& wizard, const char* name) {
    return child<QComboBox>(wizard, name);
}

// Pages are numbered 0 to 24. Ctrl+Tab twice then Ctrl+Shift+Tab once goes 0, 2, 1, so the label
// reads "1/24".
TEST_F(propertywizard, PagesStepWithTheButtonsAndKeysAndTheLastPageIsRemembered) {
    auto form = start();
    {
        auto wizard = open(*form);
        EXPECT_EQ(wizard->windowTitle(), "プロパティウィザード - Property Wizard");
        ASSERT_EQ(wizard->pagecount(), 25);
        EXPECT_EQ(wizard->pagelist()->itemText(13), "タイマチェンジ間隔");
        EXPECT_EQ(wizard->pagelabel()->text(), "Property: 0/24");
        EXPECT_FALSE(wizard->backbutton()->isEnabled());
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
        QTest::keyClick(wizard->pagelist(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(wizard->pagelist(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClick(wizard->pagelist(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(wizard->pagelabel()->text(), "Property: 1/24");
        // Page 24 is the last page, so the Next button turns off there.
        wizard->pagelist()->activated(24);
        EXPECT_FALSE(wizard->nextbutton()->isEnabled());
        wizard->setpage(13);
    }
    // The page shown when the wizard closed is read back from its own profile file.
    EXPECT_EQ(tprofiler("profile_propertywizardform").readinteger("lastpage", -1), 13);
    EXPECT_EQ(open(*form)->currentpage(), 13);
    {
        tprofiler store("profile_propertywizardform");
        // A stored page past the end (99) opens on the last page, 24, instead.
        store.writeinteger("lastpage", 99);
        store.save();
    }
    EXPECT_EQ(open(*form)->currentpage(), 24);
}

// Each choice gives the combo to change, the index to pick, a check on the main window run
// straight after the pick, and the index the page shows after the main window is rebuilt from the
// saved profile.
TEST_F(propertywizard, EveryChoiceActsAtOnceAndSurvivesARestart) {
    struct tchoice {
        const char* combo;
        int index;
        std::function<bool(Tmainform&)> live;
        int afterrestart; // what the page shows after a restart
    };
    const std::vector<tchoice> choices = {
        {"gvvisiblecombo", 1, [](Tmainform& f) { return f.decoder().gv().visible(); }, 1},
        {"stationingcombo", 1, [](Tmainform& f) { return f.decoder().StationingPlugin(); }, 1},
        {"intervalcombo", 2, [](Tmainform& f) { return f.timerchangeinterval == 300; }, 2},
        {"autocenteringcombo", 0, [](Tmainform& f) { return !f.controller().autocentering; }, 0},
        {"forceautoadjustcombo", 1,
         [](Tmainform& f) {
             return f.controller().forceautoadjust && f.action("forceautoadjust")->isChecked();
         },
         1},
        // Forced on again at every start.
        {"virtualorigincombo", 0, [](Tmainform& f) { return !f.controller().virtualorigincontrol; },
         1},
        {"blitmodecombo", 1, [](Tmainform& f) { return f.decoder().stretchmode() == 1; }, 1},
        {"comportcheckcombo", 1, [](Tmainform& f) { return f.checkcomport; }, 1},
        {"comportcombo", 2, [](Tmainform& f) { return f.targetcomport == 3; }, 2},
        {"winoa386combo", 1, [](Tmainform& f) { return f.checkwinoa386; }, 1},
        {"backgroundcombo", 0,
         [](Tmainform& f) {
             return !f.gauge().TransparentBackground() && !f.action("backpanel")->isChecked();
         },
         0},
        {"depthcombo", 0,
         [](Tmainform& f) {
             return !f.gauge().TransparentBackgroundHalftone() &&
                    !f.action("halftone")->isChecked();
         },
         0},
        {"foregroundcombo", 0,
         [](Tmainform& f) {
             return !f.gauge().TransparentForeground() && !f.action("foreground")->isChecked();
         },
         0},
        {"bootcombo", 0, [](Tmainform& f) { return !f.resumewallpaperonboot; }, 0},
        {"terminatecombo", 0, [](Tmainform& f) { return !f.defaultingwallpaperonterminate; }, 0},
        {"clearmodecombo", 1, [](Tmainform& f) { return f.clearmode == 1; }, 1},
        {"effectcombo", 1, [](Tmainform& f) { return f.gauge().Interlace(); }, 1},
        // Taken when the wizard closes.
        {"selectioncombo", 1, [](Tmainform&) { return true; }, 1},
    };
    {
        auto form = start();
        {
            auto wizard = open(*form);
            for (const tchoice& c : choices) {
                choose(combo(*wizard, c.combo), c.index);
                // The check runs before the wizard closes, so each choice has to act on the live
                // objects at once.
                EXPECT_TRUE(c.live(*form)) << c.combo;
            }
            // The selection choice is taken only on closing, so the file name type stays 0 while
            // the wizard is open and reads 1 afterwards.
            EXPECT_EQ(form->filelist().getfilenametype(), 0);
            // Whatever the edit holds after this, it parses to zero kilobytes, and the size
            // setting follows at once.
            QTest::keyClicks(edit(*wizard, "minimumsizeedit"), "0");
            EXPECT_EQ(form->minimumfilesize, 0);
        }
        // Closing saved the main window's settings although it still runs.
        EXPECT_EQ(form->filelist().getfilenametype(), 1);
        EXPECT_EQ(mainsetting("timerchangeinterval"), "300");
        EXPECT_EQ(mainsetting("checkcomport"), "1");
        EXPECT_EQ(mainsetting("targetcomport"), "3");
        EXPECT_EQ(mainsetting("resumewallpaperonboot"), "0");
        EXPECT_EQ(mainsetting("clearmode"), "1");
    }
    // A new main window reads the saved profile; the virtual origin combo then shows 1 although 0
    // was picked, because that setting is forced on at each start.
    auto form = start();
    auto wizard = open(*form);
    for (const tchoice& c : choices)
        EXPECT_EQ(combo(*wizard, c.combo)->currentIndex(), c.afterrestart) << c.combo;
}

TEST_F(propertywizard, MinimumFileSizeIsEditedInKilobytes) {
    auto form = start();
    {
        auto wizard = open(*form);
        QLineEdit* size = edit(*wizard, "minimumsizeedit");
        EXPECT_EQ(size->text(), "0");
        // Selecting first makes the typed digits replace the "0" already shown instead of being
        // added to it.
        size->selectAll();
        QTest::keyClicks(size, "200");
        // The edit is in kilobytes and the setting in bytes: 200 × 1024 = 204800.
        EXPECT_EQ(form->minimumfilesize, 204800);
    }
    EXPECT_EQ(mainsetting("minimumfilesize"), "204800");
    // A reopened wizard divides back: 204800 / 1024 shows as "200".
    EXPECT_EQ(edit(*open(*form), "minimumsizeedit")->text(), "200");

    // Text that is not a number, a negative number and empty text all give 0, and spaces around a
    // number are accepted (7 × 1024 = 7168). 2097151 × 1024 = 2147482624 still fits a signed
    // 32-bit value; 2097152 × 1024 = 2147483648 does not, and gives 0.
    struct tcase {
        const char* typed;
        std::int32_t bytes;
    } cases[] = {
        {"abc", 0},     {"-5", 0}, {"", 0}, {" 7 ", 7168}, {"2097151", 2147482624},
        {"2097152", 0}, // past what the setting holds
    };
    auto wizard = open(*form);
    for (const tcase& c : cases) {
        edit(*wizard, "minimumsizeedit")->setText(c.typed);
        EXPECT_EQ(form->minimumfilesize, c.bytes) << '"' << c.typed << '"';
    }
}

// 5000 seconds is not one of the combo's entries; the combo shows its one-hour entry while the
// setting keeps 5000 and is saved unchanged.
TEST_F(propertywizard, AnIntervalNotOfferedShowsAsOneHourAndIsKept) {
    world.writeprofile("profile_mainform", {"timerchangeinterval,5000"});
    auto form = start();
    ASSERT_EQ(form->timerchangeinterval, 5000);
    {
        auto wizard = open(*form);
        EXPECT_EQ(combo(*wizard, "intervalcombo")->currentText(), "1時間ごと");
    }
    EXPECT_EQ(form->timerchangeinterval, 5000);
    EXPECT_EQ(mainsetting("timerchangeinterval"), "5000");
    {
        auto wizard = open(*form);
        // Index 12 is 43200 seconds and index 0 is 60 seconds; with index 2 giving 300 in the test
        // above, the combo runs from one minute to twelve hours.
        choose(combo(*wizard, "intervalcombo"), 12);
        EXPECT_EQ(form->timerchangeinterval, 43200);
        choose(combo(*wizard, "intervalcombo"), 0);
        EXPECT_EQ(form->timerchangeinterval, 60);
    }
}

TEST_F(propertywizard, InvalidDirectoryNamesAreSplitAtCommasWhenTheWizardCloses) {
    struct tcase {
        std::string typed;
        std::vector<std::string> names;
    };
    // Builds "d0,d1,…,d29"; only the first 24 names are kept.
    std::string thirty;
    std::vector<std::string> first24;
    for (int i = 0; i < 30; ++i) {
        thirty += (i ? "," : "") + ("d" + std::to_string(i));
        if (i < 24)
            first24.push_back("d" + std::to_string(i));
    }
    const std::vector<tcase> cases = {
        {"thumbs,backup", {"thumbs", "backup"}},
        {"", {}},
        {"only", {"only"}},
        {thirty, first24},
    };
    auto form = start();
    form->invaliddirectorynames = {"old", "older"};
    // Each case starts from {"old","older"}, which differs from every expected list, so the check
    // made while the wizard is still open shows that nothing was taken before it closed.
    for (const tcase& c : cases) {
        {
            auto wizard = open(*form);
            QLineEdit* names = edit(*wizard, "invalidnamesedit");
            names->setText(QString::fromStdString(c.typed));
            // Taken only when the wizard closes.
            EXPECT_NE(form->invaliddirectorynames, c.names);
        }
        EXPECT_EQ(form->invaliddirectorynames, c.names) << c.typed;
        // The stored list is read line by line; blank lines are skipped and a trailing carriage
        // return is cut, since the profile may end lines with CR LF.
        std::ifstream file(world.folder() / "profile" / "element_invaliddirectorynamelist");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line != "\r")
                lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
        EXPECT_EQ(lines, c.names) << c.typed;
        // Resets the list so the next case again starts from names it does not expect.
        form->invaliddirectorynames = {"old", "older"};
    }
    // Shown joined with commas.
    EXPECT_EQ(edit(*open(*form), "invalidnamesedit")->text(), "old,older");
}

// No decoder plugins and no GV are installed in this world, so both status labels show the
// not-detected text, the decoder one in red, and the plugin list is empty.
TEST_F(propertywizard, DecoderStatusAndGvSettings) {
    auto form = start();
    auto wizard = open(*form);
    wizard->setpage(2);
    EXPECT_EQ(child<QLabel>(*wizard, "susiestatus")->text(), "検知不能");
    EXPECT_TRUE(child<QLabel>(*wizard, "susiestatus")->styleSheet().contains("red"));
    EXPECT_EQ(child<QListWidget>(*wizard, "pluginlist")->count(), 0);
    EXPECT_EQ(child<QLabel>(*wizard, "gvstatus")->text(), "検知不能");

    // No GV: its only-GV choice snaps back.
    QComboBox* gvonly = combo(*wizard, "usegvonlycombo");
    // Picking the only-GV choice while no GV is available sets the combo back to 0 and leaves the
    // setting off.
    choose(gvonly, 1);
    EXPECT_EQ(gvonly->currentIndex(), 0);
    EXPECT_FALSE(form->decoder().UseGVOnly());

    // Typing a path sets it at every keystroke; the status page follows when shown again.
    const fs::path gv = world.folder() / "gv";
    // A small executable script stands in for GV, so the path counts as available.
    std::ofstream(gv) << "#!/bin/sh\n";
    fs::permissions(gv, fs::perms::owner_all);
    QTest::keyClicks(edit(*wizard, "gvpathedit"), QString::fromStdString(gv.string()));
    EXPECT_EQ(form->decoder().gv().path(), gv.string());
    EXPECT_TRUE(form->decoder().gv().available());
    EXPECT_EQ(wizard->statustext(), "");
    // Backspace drops the final "v", leaving a path that does not exist; the status text reports
    // it and GV becomes unavailable. Typing "v" again restores it.
    QTest::keyClick(edit(*wizard, "gvpathedit"), Qt::Key_Backspace); // a file that is not there
    EXPECT_FALSE(wizard->statustext().isEmpty());
    EXPECT_FALSE(form->decoder().gv().available());
    QTest::keyClicks(edit(*wizard, "gvpathedit"), "v");
    choose(gvonly, 1);
    EXPECT_TRUE(form->decoder().UseGVOnly());
    // The status label is refreshed only when page 2 is shown again, so the test leaves that page
    // and comes back.
    wizard->setpage(3);
    wizard->setpage(2);
    EXPECT_EQ(child<QLabel>(*wizard, "gvstatus")->text(), "検知・接続済み");
}

// Both installed plugins are listed, the image plugin before the archive one, each entry starting
// with its file name, and the first row selected.
TEST_F(propertywizard, PluginsFoundAreListedImagesFirst) {
    world.install({"ifpng.spi", "axarchive.spi"});
    auto form = start();
    auto wizard = open(*form);
    wizard->pagelist()->activated(2);
    EXPECT_EQ(child<QLabel>(*wizard, "susiestatus")->text(), "検知・接続済み");
    EXPECT_TRUE(child<QLabel>(*wizard, "susiestatus")->styleSheet().contains("black"));
    auto* list = child<QListWidget>(*wizard, "pluginlist");
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().startsWith("ifpng.spi "));
    EXPECT_TRUE(list->item(1)->text().startsWith("axarchive.spi "));
    EXPECT_EQ(list->currentRow(), 0);
}

// The main window is kept on top while no dialog is open, so the test can see that this is turned
// off while the chooser is open and restored after it closes.
TEST_F(propertywizard, TheGvBrowserTakesProgramsOnly) {
    auto form = start();
    form->setstayontop(true);
    auto wizard = open(*form);
    QLineEdit* path = edit(*wizard, "gvpathedit");
    auto* browse = child<QPushButton>(*wizard, "gvbrowsebutton");

    const fs::path text = world.folder() / "readme";
    std::ofstream(text) << "not a program\n";
    const fs::path program = world.folder() / "gvstandin";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);

    // Cancelled: nothing changes.
    bool ontopwhileopen = true;
    // The handler runs with the dialog the next click opens; rejecting it must leave the path edit
    // empty and change nothing else.
    whenmodal("QFileDialog", [&](QWidget* dialog) {
        ontopwhileopen = form->stayontop();
        static_cast<QDialog*>(dialog)->reject();
    });
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_FALSE(ontopwhileopen);
    EXPECT_TRUE(form->stayontop());
    EXPECT_EQ(path->text(), "");

    // The dialog lists only programs; a plain file named all the same is either not taken by the
    // dialog or refused with a message afterwards, and never stored.
    bool refused = false;
    whenmodal("QFileDialog", [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        typepath(dialog, text.string());
        static_cast<QDialog*>(dialog)->accept();
        // If the dialog is still visible after accept, it turned the plain file down itself, and
        // it is then rejected so the click can return.
        refused = dialog->isVisible();
        if (refused)
            dialog->reject();
    });
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(path->text(), "");
    // Otherwise the dialog returned the file, and the wizard has to refuse it with exactly one
    // message box whose caption starts with the failure title.
    if (!refused) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("失敗 - Failure: ", 0), 0u) << boxes[0];
    }

    answerfiledialog(program.string());
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(path->text(), QString::fromStdString(program.string()));
    EXPECT_EQ(form->decoder().gv().path(), program.string());
}

// Registering the first folder on an empty list fills the file list (3 pictures) and sets both a
// current and a different previous file, that is, two wallpapers drawn one after the other.
TEST_F(propertywizard, RegisteringTheFirstDirectoryDrawsTwoWallpapers) {
    const fs::path folder = world.pictures();
    writebmp(folder / "red.bmp", 64, 48, 0x0000FF);
    writebmp(folder / "green.bmp", 64, 48, 0x00FF00);
    writebmp(folder / "blue.bmp", 64, 48, 0xFF0000);
    auto form = start();
    form->setstayontop(true);
    auto wizard = open(*form);
    wizard->setpage(10);
    auto* browse = child<QPushButton>(*wizard, "directorybrowsebutton");

    // An empty answer adds no folder and draws nothing.
    answerfiledialog("");
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_TRUE(form->directorylist.empty());
    EXPECT_TRUE(form->controller().currentfile.empty());

    answerfiledialog(folder.string());
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(form->directorylist, std::vector<std::string>{folder.string()});
    EXPECT_EQ(form->filelist().master().size(), 3u);
    EXPECT_FALSE(form->controller().currentfile.empty());
    EXPECT_FALSE(form->controller().previousfile.empty());
    EXPECT_NE(form->controller().currentfile, form->controller().previousfile);
    EXPECT_EQ(child<QListWidget>(*wizard, "directorylist")->count(), 1);
    EXPECT_TRUE(form->stayontop());

    // A second folder on a system that has pictures changes nothing shown.
    const fs::path more = world.pictures("more");
    writebmp(more / "grey.bmp", 64, 48, 0x808080);
    const std::string current = form->controller().currentfile;
    answerfiledialog(more.string());
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(form->filelist().master().size(), 4u);
    EXPECT_EQ(form->controller().currentfile, current);
}

// With no saved profile, the start of the main window opens the wizard as a modal dialog; the
// handler closes it with its Close button, which saves the default interval of 3600 seconds.
TEST_F(propertywizard, TheFirstRunOpensTheWizardFromTheMenuCommand) {
    auto form = start();
    installdialogs(*form);
    bool opened = false;
    whenmodal("QDialog", [&](QWidget* modal) {
        if (auto* wizard = dynamic_cast<Tpropertywizardform*>(modal)) {
            opened = true;
            wizard->closebutton()->click();
        }
    });
    form->ShowAtStart();
    EXPECT_TRUE(opened);
    EXPECT_EQ(mainsetting("timerchangeinterval"), "3600"); // saved on closing
}

// Runs only when a folder for pictures is set, and takes pictures of page 22 and of the decoder
// page, 2.
TEST_F(propertywizard, Screenshot) {
    if (shotfolder().empty())
        GTEST_SKIP() << "pictures only for scripts/screenshot-wizards.sh";
    auto form = start();
    auto wizard = open(*form);
    wizard->setpage(22);
    screenshot(*wizard, "propertywizard");
    wizard->setpage(2);
    screenshot(*wizard, "propertywizard-decoders");
}

} // namespace

int main(int argc, char** argv) {
    // The wizard and its file dialogs are widgets, so a QApplication has to exist before any test
    // builds them.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
