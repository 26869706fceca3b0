/*
 * Drives twizardframe as a user would, through mouse clicks, key presses and list activation.
 * After each step it checks the page index, the label, the list's current entry and the enabled
 * state of the step buttons. Each frame is built by makewizard inside a scratchdirectory, and the
 * last tests look at the profile folder under it. The frame's hooks are replaced by lambdas that
 * record what the frame asks for and when it asks.
 */
#include "common/wizardframe.h"

#include "common/profiler.h"
#include "tests/common/applicationenvironment.h"
#include "tests/common/scratchdirectory.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Registers one application object for the whole test program at static initialisation, before any
// widget is made. The pointer is kept only so the call runs.
[[maybe_unused]] const auto* qt = ::testing::AddGlobalTestEnvironment(
    new tapplicationenvironment<QApplication>("test_wizardframe"));

// A frame of four pages named "A".."D", remembering its page in "profile_testwizard".
std::unique_ptr<twizardframe>
makewizard(twizardframe::tlastpagerange range = twizardframe::tlastpagerange::clamptolast,
           int defaultlastpage = 0) {
    // The range argument picks how openlastpage treats a stored page outside the four pages.
    // defaultlastpage is the page used when nothing usable is stored.
    auto wizard = std::make_unique<twizardframe>("Test Wizard", "Property: ", "profile_testwizard",
                                                 defaultlastpage, range);
    for (const char* caption : {"A", "B", "C", "D"})
        wizard->addpage(caption, new QLabel(caption));
    return wizard;
}

// The state a user sees: page, label, list entry and the two step buttons.
struct tshown {
    int page;
    QString label;
    bool back;
    bool next;
};

void expectshown(const twizardframe& wizard, const tshown& expected) {
    EXPECT_EQ(wizard.currentpage(), expected.page);
    EXPECT_EQ(wizard.pagelist()->currentIndex(), expected.page);
    EXPECT_EQ(wizard.pagelabel()->text(), expected.label);
    EXPECT_EQ(wizard.backbutton()->isEnabled(), expected.back) << "page " << expected.page;
    EXPECT_EQ(wizard.nextbutton()->isEnabled(), expected.next) << "page " << expected.page;
}

TEST(twizardframe, ButtonsStepThroughThePagesAndTheLabelAndStatesFollow) {
    scratchdirectory scratch;
    auto wizard = makewizard();
    EXPECT_EQ(wizard->pagelist()->count(), 4);
    EXPECT_EQ(wizard->backbutton()->text(), "<< 戻る(&P)");
    EXPECT_EQ(wizard->nextbutton()->text(), "次へ(&N)");
    // The label counts from zero against the last index, so four pages read 0/3 through 3/3. Back
    // is off on the first page, and Next is off on the last page while no OnLastPageNext hook is
    // set.
    expectshown(*wizard, {0, "Property: 0/3", false, true});
    QTest::mouseClick(wizard->nextbutton(), Qt::LeftButton);
    expectshown(*wizard, {1, "Property: 1/3", true, true});
    QTest::mouseClick(wizard->nextbutton(), Qt::LeftButton);
    QTest::mouseClick(wizard->nextbutton(), Qt::LeftButton);
    expectshown(*wizard, {3, "Property: 3/3", true, false});
    QTest::mouseClick(wizard->nextbutton(), Qt::LeftButton); // disabled: stays
    expectshown(*wizard, {3, "Property: 3/3", true, false});
    QTest::mouseClick(wizard->backbutton(), Qt::LeftButton);
    expectshown(*wizard, {2, "Property: 2/3", true, true});
    // Choosing a caption in the list opens that page.
    wizard->pagelist()->activated(0);
    expectshown(*wizard, {0, "Property: 0/3", false, true});
}

TEST(twizardframe, SkippedPagesArePassedOverInBothDirections) {
    scratchdirectory scratch;
    auto wizard = makewizard();
    std::vector<int> changes;
    // With pages 1 and 3 skipped, Next from 0 lands on 2 and Next from 2 finds nothing ahead. Back
    // from 2 returns to 0.
    wizard->OnSkipPage = [](int index) { return index == 1 || index == 3; };
    wizard->OnPageChanged = [&](int index) { changes.push_back(index); };
    wizard->nextpage();
    EXPECT_EQ(wizard->currentpage(), 2);
    wizard->nextpage(); // only a skipped page lies ahead
    EXPECT_EQ(wizard->currentpage(), 2);
    wizard->previouspage();
    EXPECT_EQ(wizard->currentpage(), 0);
    // OnPageChanged fires only for real moves, so the blocked Next adds nothing and the record is
    // 2 then 0.
    EXPECT_EQ(changes, (std::vector<int>{2, 0}));
}

TEST(twizardframe, CtrlTabAndCtrlShiftTabActAsTheButtons) {
    scratchdirectory scratch;
    auto wizard = makewizard();
    // The window is shown and made active first so that the key presses below reach it as
    // shortcuts.
    wizard->show();
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    QTest::keyClick(wizard->pagelist(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(wizard->currentpage(), 1);
    QTest::keyClick(wizard->pagelist(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(wizard->currentpage(), 2);
    QTest::keyClick(wizard->pagelist(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(wizard->currentpage(), 1);
    // A disabled button is not pressed by its key either.
    wizard->OnUpdateButtons = [&](int) { wizard->nextbutton()->setEnabled(false); };
    wizard->updatebuttons();
    QTest::keyClick(wizard->pagelist(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(wizard->currentpage(), 1);
}

TEST(twizardframe, LastPageIsWrittenOnDestructionAndReadBackWithItsRangeRule) {
    scratchdirectory scratch;
    {
        auto wizard = makewizard();
        wizard->openlastpage();
        EXPECT_EQ(wizard->currentpage(), 0); // nothing stored: the default
        wizard->setpage(2);
    }
    EXPECT_EQ(tprofiler("profile_testwizard").readinteger("lastpage", -1), 2);
    {
        auto wizard = makewizard();
        EXPECT_EQ(wizard->currentpage(), 0) << "pages open at 0 until openlastpage()";
        wizard->openlastpage();
        EXPECT_EQ(wizard->currentpage(), 2);
        EXPECT_EQ(wizard->labeltext(), "Property: 2/3");
    }

    using range = twizardframe::tlastpagerange;
    struct tcase {
        const char* stored;
        range rule;
        int expected;
    } cases[] = {
        {"99", range::clamptolast, 3}, {"99", range::ignoreoutside, 0},
        {"4", range::clamptolast, 3},  {"3", range::ignoreoutside, 3},
        {"-1", range::clamptolast, 0}, {"x", range::clamptolast, 1}, // malformed: default 1
    };
    for (const tcase& c : cases) {
        {
            // The store lives in its own scope, so it is gone before the frame opens the same
            // profile.
            tprofiler store("profile_testwizard");
            store.writestring("lastpage", c.stored);
        }
        auto wizard = makewizard(c.rule, 1);
        wizard->openlastpage();
        EXPECT_EQ(wizard->currentpage(), c.expected) << "stored " << c.stored;
    }
}

TEST(twizardframe, AFrameWithoutStoreWritesNoProfile) {
    scratchdirectory scratch;
    {
        // An empty profile name means nothing is remembered. With a single page both buttons are
        // off and the label reads 0/0.
        twizardframe wizard("Setup", "Setup: ", "");
        wizard.addpage("only", new QLabel);
        wizard.openlastpage();
        EXPECT_EQ(wizard.labeltext(), "Setup: 0/0");
        EXPECT_FALSE(wizard.nextbutton()->isEnabled());
        EXPECT_FALSE(wizard.backbutton()->isEnabled());
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "profile" / "profile_testwizard"));
    // The profile folder may be absent or empty, but must hold no entry at all.
    EXPECT_TRUE(!std::filesystem::exists(scratch / "profile") ||
                std::filesystem::is_empty(scratch / "profile"));
}

TEST(twizardframe, NextOnTheLastPageRunsItsHookAndClosingAsksFirst) {
    scratchdirectory scratch;
    auto wizard = makewizard();
    int finished = 0;
    // With OnLastPageNext set, Next stays enabled on the last page; pressing it runs the hook once
    // and does not move the page.
    wizard->OnLastPageNext = [&] { ++finished; };
    wizard->setpage(3);
    ASSERT_TRUE(wizard->nextbutton()->isEnabled());
    QTest::mouseClick(wizard->nextbutton(), Qt::LeftButton);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(wizard->currentpage(), 3);

    bool allow = false;
    int asked = 0;
    // OnCloseQuery is asked for the Close button, for Escape and for the window's close box alike.
    // Returning false keeps the dialog open and not rejected.
    wizard->OnCloseQuery = [&] {
        ++asked;
        return allow;
    };
    wizard->show();
    QSignalSpy rejected(wizard.get(), &QDialog::rejected);
    QTest::mouseClick(wizard->closebutton(), Qt::LeftButton);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(wizard->isVisible());
    allow = true;
    wizard->close(); // the window's close box
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(rejected.count(), 1);

    wizard->setstatustext("12 Files");
    EXPECT_EQ(wizard->statustext(), "12 Files");
}

} // namespace
