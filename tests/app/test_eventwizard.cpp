// The event wizard on a real main window: the tree, the edit bound to the main window's two texts,
// the real file dialogs, and the test button playing through ALSA's file device into a pipe and
// starting a real program.
#include "app/dialogs.h"
#include "app/eventwizard.h"
#include "app/mainform.h"
#include "tests/app/mainformfixture.h"
#include "tests/app/wizarddriver.h"

#include "common/profiler.h"
#include "engine/messagebox.h"
#include "platform/soundplayer.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order, so world exists before SetUp makes the form. They are
// destroyed in reverse, so wizard and form go before the scratch folder is deleted.
class eventwizard : public testing::Test {
protected:
    void SetUp() override {
        Tmainform::toptions options;
        // The viewer is not started, so only the main window and its two texts take part.
        options.startviewer = false;
        form = std::make_unique<Tmainform>(options);
        // The wizard is made after the form because it takes the form by reference.
        wizard = std::make_unique<Teventwizardform>(*form);
    }
    // The tree's nodes by path: {} the root, {0} "サウンド", {0, 0} its "壁紙変更時".
    QTreeWidgetItem* node(std::initializer_list<int> path) {
        // The tree has one top-level item; each index in path steps to a child, so an empty path
        // yields that root.
        QTreeWidgetItem* item = wizard->eventlist()->topLevelItem(0);
        for (int index : path)
            item = item->child(index);
        return item;
    }
    void select(std::initializer_list<int> path) {
        wizard->eventlist()->setCurrentItem(node(path));
    }

    tmainworld world;
    std::unique_ptr<Tmainform> form;
    std::unique_ptr<Teventwizardform> wizard;
};

TEST_F(eventwizard, OnlyTheLeavesEditTheMainWindowsTexts) {
    EXPECT_EQ(wizard->windowTitle(), "イベントウィザード - Event Wizard");
    EXPECT_EQ(wizard->pagelabel()->text(), "Event: 0/0");
    EXPECT_EQ(wizard->pagelist()->itemText(0), "イベントコントロール");
    EXPECT_EQ(wizard->okbutton()->text(), "確定(&E)");
    EXPECT_EQ(wizard->closebutton()->text(), "取消(&C)");
    EXPECT_TRUE(wizard->okbutton()->isDefault());
    EXPECT_TRUE(node({1, 0})->parent()->isExpanded());
    EXPECT_EQ(node({1})->text(0), "外部プログラム実行");

    form->wavefileatwallpaperchanged = "beep";
    form->executefileatwallpaperchanged = "/usr/bin/true";
    QLineEdit* edit = wizard->executeelementedit();
    // The root and both branches leave the edit, browse and test disabled, and the "x" typed into
    // the disabled edit must reach neither text.
    for (auto path : {std::initializer_list<int>{}, {0}, {1}}) {
        select(path);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE(wizard->browsebutton()->isEnabled());
        EXPECT_FALSE(wizard->testbutton()->isEnabled());
        QTest::keyClicks(edit, "x");
    }
    EXPECT_EQ(form->wavefileatwallpaperchanged, "beep");
    EXPECT_EQ(form->executefileatwallpaperchanged, "/usr/bin/true");

    select({0, 0});
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "beep");
    // End then Backspace turns "beep" into "bee", and the form's text follows with no confirming
    // step.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(form->wavefileatwallpaperchanged, "bee"); // at every keystroke
    select({1, 0});
    EXPECT_EQ(edit->text(), "/usr/bin/true");
    // With everything selected, the typed path replaces "/usr/bin/true" entirely.
    edit->selectAll();
    QTest::keyClicks(edit, "/opt/run");
    EXPECT_EQ(form->executefileatwallpaperchanged, "/opt/run");
    EXPECT_EQ(form->wavefileatwallpaperchanged, "bee");

    // "取消(&C)" keeps what was typed, and the page is remembered.
    wizard->show();
    QTest::mouseClick(wizard->closebutton(), Qt::LeftButton);
    EXPECT_FALSE(wizard->isVisible());
    // Once the wizard is gone, the stored last page is 0, the index of the single page listed.
    wizard.reset();
    EXPECT_EQ(form->executefileatwallpaperchanged, "/opt/run");
    EXPECT_EQ(tprofiler("profile_eventwizardform").readinteger("lastpage", -1), 0);
}

TEST_F(eventwizard, BrowseChoosesWaveFilesAndPrograms) {
    const fs::path wave = world.folder() / "chime.wav";
    // A few bytes are enough, since browsing only needs the file to exist.
    std::ofstream(wave) << "RIFF";
    const fs::path program = world.folder() / "notify";
    std::ofstream(program) << "#!/bin/sh\n";
    // owner_all makes the script executable for its owner.
    fs::permissions(program, fs::perms::owner_all);
    // Stay-on-top is set so the test can see it dropped while the file dialog is open and restored
    // afterwards.
    form->setstayontop(true);

    select({0, 0});
    // An empty answer cancels the dialog and leaves the sound text as it was, empty here.
    answerfiledialog("");
    QTest::mouseClick(wizard->browsebutton(), Qt::LeftButton);
    EXPECT_EQ(form->wavefileatwallpaperchanged, "");
    bool ontopwhileopen = true;
    // The handler runs when a QFileDialog goes modal: it records stay-on-top, types the wave path
    // and accepts.
    whenmodal("QFileDialog", [&](QWidget* dialog) {
        ontopwhileopen = form->stayontop();
        typepath(static_cast<QFileDialog*>(dialog), wave.string());
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(wizard->browsebutton(), Qt::LeftButton);
    EXPECT_FALSE(ontopwhileopen);
    EXPECT_TRUE(form->stayontop());
    EXPECT_EQ(wizard->executeelementedit()->text(), QString::fromStdString(wave.string()));
    EXPECT_EQ(form->wavefileatwallpaperchanged, wave.string());

    // A double click on the leaf browses too.
    select({1, 0});
    answerfiledialog(program.string());
    wizard->show();
    // Item rectangles are valid only once the window is exposed, so the clicks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    const QRect leaf = wizard->eventlist()->visualItemRect(node({1, 0}));
    // The single click makes the leaf current, and the double click then opens the dialog, which
    // is answered with the program path.
    QTest::mouseClick(wizard->eventlist()->viewport(), Qt::LeftButton, {}, leaf.center());
    QTest::mouseDClick(wizard->eventlist()->viewport(), Qt::LeftButton, {}, leaf.center());
    EXPECT_EQ(form->executefileatwallpaperchanged, program.string());
    // The unchanged sound text shows that the double click on the program leaf wrote only the
    // program text.
    EXPECT_EQ(form->wavefileatwallpaperchanged, wave.string());
}

// ALSA's file device writes what is played into a pipe that a thread drains.
class pipedsound {
public:
    pipedsound() {
        // The FIFO name carries the process id, so suites running side by side do not share a
        // pipe.
        fifo_ = fs::temp_directory_path() / ("eventwizard-" + std::to_string(::getpid()));
        ::unlink(fifo_.c_str());
        ::mkfifo(fifo_.c_str(), 0600);
        // O_NONBLOCK lets open return at once although no writer has the FIFO open yet; a blocking
        // open would wait for the player.
        reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        ::setenv("PANOREL_SOUND_DEVICE", ("file:FILE=" + fifo_.string() + ",FORMAT=raw").c_str(),
                 1);
        // The thread drains the pipe for as long as the device lives, so the player's writes do
        // not stall on a full pipe.
        thread_ = std::thread([this] {
            std::uint8_t chunk[65536];
            while (!done_) {
                // With no writer or no data, the read returns 0 or fails, so the loop sleeps 1 ms
                // instead of spinning; bytes are appended under mutex_ because played() takes them
                // from the test thread.
                const ssize_t n = ::read(reader_, chunk, sizeof chunk);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    bytes_.insert(bytes_.end(), chunk, chunk + n);
                } else {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    ~pipedsound() {
        // done_ is set and the thread joined before the descriptor is closed and the FIFO removed,
        // so the reader stops before its pipe goes away.
        done_ = true;
        thread_.join();
        platform::stopsound();
        ::unsetenv("PANOREL_SOUND_DEVICE");
        ::close(reader_);
        ::unlink(fifo_.c_str());
    }
    // What came through once the sound has ended.
    std::vector<std::uint8_t> played() {
        // The wait for playback to end is capped at 5 s, and the extra 100 ms lets the thread
        // drain what is still in the pipe.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (platform::soundplaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex_);
        // exchange hands over and empties the buffer, so each call returns only what played since
        // the previous call.
        return std::exchange(bytes_, {});
    }

private:
    fs::path fifo_;
    int reader_ = -1;
    std::atomic<bool> done_ = false;
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::thread thread_;
};

// 8-bit mono at 8000 Hz, every sample `value`.
void writetone(const fs::path& file, std::uint32_t frames, std::uint8_t value) {
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size is 36 plus the frames: the 44-byte header less the 8 bytes of "RIFF" and this
    // field, plus one byte per frame. For example, 2000 frames give 2036 and a 2044-byte file.
    put(36 + frames, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk holds 16 bytes: format 1 (PCM), 1 channel, 8000 frames per second, 8000 bytes
    // per second (8000 × 1 byte), block align 1 and 8 bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(8000, 4), put(1, 2), put(8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(frames, 4);
    // There is one byte of value per frame, since the tone is 8-bit mono.
    out.insert(out.end(), frames, value);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

TEST_F(eventwizard, TestPlaysTheSoundTextAsAfterAChange) {
    const fs::path first = world.folder() / "first.wav";
    const fs::path second = world.folder() / "second.wav";
    // The two tones differ in value and length, so a joined playback can be split by content.
    writetone(first, 2000, 0x11);
    writetone(second, 3000, 0x22);
    pipedsound device;
    select({0, 0});
    // Each test sets the leaf's text, presses the test button and collects what reached the pipe.
    auto test = [&](const std::string& text) {
        wizard->executeelementedit()->setText(QString::fromStdString(text));
        QTest::mouseClick(wizard->testbutton(), Qt::LeftButton);
        return device.played();
    };

    // Lower-case "beep" is not taken as a file name, and what it plays exceeds 1000 bytes.
    EXPECT_GT(test("beep").size(), 1000u);
    EXPECT_TRUE(test("Beep").empty()); // a file name, and there is no such file
    EXPECT_TRUE(test((world.folder() / "missing.wav").string()).empty());

    // Two files joined by "+": the first, then the second; a missing part is skipped.
    const std::vector<std::uint8_t> both =
        test(first.string() + "+" + (world.folder() / "none.wav").string() + "+" + second.string());
    // 2000 + 0 + 3000 bytes: the missing none.wav contributes nothing.
    ASSERT_EQ(both.size(), 5000u);
    // The first 2000 bytes are all 0x11 and the other 3000 are all 0x22, so the parts play in the
    // written order.
    EXPECT_EQ(std::count(both.begin(), both.begin() + 2000, 0x11), 2000);
    EXPECT_EQ(std::count(both.begin() + 2000, both.end(), 0x22), 3000);
}

TEST_F(eventwizard, TestRunsTheProgramInItsOwnFolder) {
    const fs::path folder = world.pictures("tools");
    const fs::path program = folder / "mark";
    // The script writes "marker" relative to its working directory, so the file appearing in
    // folder shows that the program ran there.
    std::ofstream(program) << "#!/bin/sh\necho ran > marker\n";
    fs::permissions(program, fs::perms::owner_all);
    select({1, 0});

    wizard->executeelementedit()->setText(QString::fromStdString(folder.string()));
    QTest::mouseClick(wizard->testbutton(), Qt::LeftButton);
    EXPECT_FALSE(wizard->statustext().isEmpty()); // a folder is not run, and the user is told

    wizard->executeelementedit()->setText(QString::fromStdString(program.string()));
    QTest::mouseClick(wizard->testbutton(), Qt::LeftButton);
    // The program is started without waiting for it, so the test polls for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "marker"); }, 5000));
    // Pressing test leaves the tested path in the form's program setting.
    EXPECT_EQ(form->executefileatwallpaperchanged, program.string());
}

TEST_F(eventwizard, TheMenuCommandOpensItWithChangesSuspended) {
    // The fixture's wizard is dropped, so the only Teventwizardform is the one the menu opens.
    wizard.reset();
    installdialogs(*form);
    bool opened = false, suspended = false;
    whenmodal("QDialog", [&](QWidget* modal) {
        // The handler fires for any modal QDialog; the cast picks out the wizard, which is then
        // closed through its close button.
        if (auto* open = dynamic_cast<Teventwizardform*>(modal)) {
            opened = true;
            suspended = form->internalsuspended();
            open->closebutton()->click();
        }
    });
    // trigger returns only after the modal wizard has closed, so the flags are set by then and the
    // suspension is already lifted.
    form->action("events")->trigger();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(suspended);
    EXPECT_FALSE(form->internalsuspended());
}

TEST_F(eventwizard, Screenshot) {
    // shotfolder() is empty in ordinary runs, so the picture is skipped.
    if (shotfolder().empty())
        GTEST_SKIP() << "pictures only for scripts/screenshot-wizards.sh";
    // Two paths joined by "+" show the joined form of the sound text in the picture.
    form->wavefileatwallpaperchanged = "/usr/share/sounds/chime.wav+/usr/share/sounds/bell.wav";
    select({0, 0});
    screenshot(*wizard, "eventwizard");
}

} // namespace

int main(int argc, char** argv) {
    // The QApplication is made before any test and lives for the whole run, since every widget
    // needs it.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
