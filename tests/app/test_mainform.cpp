// The main window in this process, driven through its real menu actions, with real pictures,
// profiles, registry store and trash in a scratch world; the viewer is not started here (the
// real programs meet in test_panorel).
#include "app/mainform.h"
#include "app/speedbutton.h"
#include "tests/app/mainformfixture.h"

#include "common/gaugepanel.h"
#include "engine/globalfilelist.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"
#include "engine/wallpaperprofiler.h"
#include "platform/registry.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct tcentre {
    std::string text;
    std::int32_t color;
    bool operator==(const tcentre&) const = default;
    friend void PrintTo(const tcentre& c, std::ostream* out) { *out << c.text << " / " << c.color; }
};

// The main window with its centre texts recorded as the engine and the commands set them.
class recordingform : public Tmainform {
public:
    using Tmainform::Tmainform;
    void setcentertext(std::string_view text, std::int32_t color) override {
        centres.push_back({std::string(text), color});
        Tmainform::setcentertext(text, color);
    }
    std::vector<tcentre> centres;
};

class mainform : public testing::Test {
protected:
    void SetUp() override {
        setmessageboxservice([this](std::string_view, std::string_view caption, tmessageboxicon) {
            boxes.emplace_back(caption);
        });
    }
    void TearDown() override { setmessageboxservice({}); }

    std::unique_ptr<recordingform> start(bool showatstart = true) {
        Tmainform::toptions options;
        options.startviewer = false;
        options.clock = [this] { return now; };
        auto form = std::make_unique<recordingform>(options);
        form->propertywizard = [this](Tmainform&) { ++propertywizards; };
        if (showatstart)
            form->ShowAtStart();
        return form;
    }

    // A folder of three plain pictures, registered in the directory list.
    fs::path registeredpictures() {
        const fs::path folder = world.pictures();
        writebmp(folder / "red.bmp", 64, 48, 0x0000FF);
        writebmp(folder / "green.bmp", 64, 48, 0x00FF00);
        writebmp(folder / "blue.bmp", 64, 48, 0xFF0000);
        world.writeprofile("element_directorylist", {folder.string()});
        return folder;
    }

    tmainworld world;
    tclocktime now{10, 0, 0};
    std::vector<std::string> boxes;
    int propertywizards = 0;
};

TEST_F(mainform, AnEmptyProfileStartsWallpaperlessAndOpensTheWizardOnTheFirstRunOnly) {
    {
        auto form = start();
        EXPECT_EQ(form->gauge().Center(), "壁紙なし");
        EXPECT_EQ(form->gauge().CenterColor(), 0);
        EXPECT_EQ(form->gauge().Title(), "SPI Mode");
        EXPECT_EQ(propertywizards, 1);
        EXPECT_TRUE(form->paused());
        form->statustick();
        EXPECT_EQ(form->gauge().Value(), "Suspended.");
        EXPECT_FALSE(form->gauge().GaugeVisible());
        // Nothing to draw from: a change does nothing.
        form->action("change")->trigger();
        EXPECT_TRUE(form->controller().currentfile.empty());
    }
    auto again = start();
    EXPECT_EQ(propertywizards, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(mainform, ARegisteredFolderGivesTwoChangesAndARestartRestoresTheSamePair) {
    registeredpictures();
    std::string current, past;
    {
        auto form = start();
        EXPECT_EQ(form->filelist().master().size(), 3u);
        EXPECT_EQ(form->controller().pendingchanges, 0);
        current = form->controller().currentfile;
        past = form->controller().previousfile;
        EXPECT_FALSE(current.empty());
        EXPECT_NE(current, past);
        EXPECT_EQ(form->controller().current.width(), 128); // padded to the grid
        EXPECT_EQ(form->gauge().Center(), twallpaperprofiler::basename(current));
        EXPECT_EQ(form->gauge().CenterColor(), colornavy);
        // The first change's decode, then its title.
        ASSERT_GE(form->centres.size(), 2u);
        EXPECT_EQ(form->centres[0],
                  (tcentre{"復号中／" + fs::path(past).filename().string(), colorred}));
        EXPECT_EQ(form->centres[1], (tcentre{twallpaperprofiler::basename(past), colornavy}));
    }
    EXPECT_TRUE(fs::exists(world.folder() / "profile" / "past.bmp"));
    EXPECT_NE(world.readprofile("profile_mainform").find("lastwallpaperfilename," + current),
              std::string::npos);
    {
        auto form = start();
        // The saved past picture came back as the current one, and the last file was shown
        // again: the same pair, without drawing anything new.
        EXPECT_EQ(form->controller().currentfile, current);
        EXPECT_EQ(form->controller().pendingchanges, 0);
        EXPECT_EQ(colourat(form->controller().current, 40, 40), colourat(readbmp(current), 10, 10));
        EXPECT_EQ(form->filelist().work().size(), 1u);
    }
    // With resume off, one new wallpaper is drawn and the saved one (the past picture of the
    // first run, kept through the second) is handed on as the past.
    world.writeprofile("profile_mainform", {"resumewallpaperonboot,0"});
    auto form = start();
    EXPECT_EQ(form->controller().pendingchanges, 0);
    EXPECT_EQ(colourat(form->controller().past, 40, 40), colourat(readbmp(past), 10, 10));
}

TEST_F(mainform, MisHitsOfWeightOneAreRetriedUntilThePassIsUsedUp) {
    const fs::path folder = world.pictures();
    for (const char* name : {"one.bmp", "two.bmp"})
        std::ofstream(folder / name) << "not a picture at all";
    world.writeprofile("element_directorylist", {folder.string()});
    auto form = start(false);
    form->ShowAtStart();
    EXPECT_EQ(boxes, (std::vector<std::string>{"失敗 - Failure"}));
    EXPECT_EQ(form->controller().pendingchanges, 0);
    EXPECT_EQ(form->gauge().Center(), "機能不全");
    EXPECT_EQ(form->gauge().CenterColor(), colorred);
    EXPECT_NE(std::find(form->centres.begin(), form->centres.end(),
                        tcentre{"ミスヒット (0/1)", colorred}),
              form->centres.end());
}

TEST_F(mainform, AFailingEntryOfWeightTwoEndsTheCycleAfterOneAttempt) {
    const fs::path folder = world.pictures();
    const fs::path broken = folder / "broken.bmp";
    std::ofstream(broken) << "not a picture";
    {
        twallpaperprofiler profiler;
        twallpaperproperties properties;
        properties.weight = 2;
        profiler.writerecord(broken.string(), "broken", properties);
        profiler.save();
    }
    world.writeprofile("element_directorylist", {folder.string()});
    auto form = start(false);
    form->centres.clear();
    form->ShowAtStart();
    EXPECT_EQ(boxes.size(), 1u);
    for (const auto& centre : form->centres)
        EXPECT_EQ(centre.text.find("ミスヒット"), std::string::npos) << centre.text;
}

TEST_F(mainform, TheCountdownRunsToTheFullHourAndChangesAtItsFirstTick) {
    registeredpictures();
    world.writeprofile("profile_mainform", {"randomchangetimersuspended,0"});
    auto form = start();
    EXPECT_FALSE(form->paused());
    now = {10, 59, 30};
    form->statustick();
    EXPECT_EQ(form->gauge().Value(), "Rest 00 30");
    EXPECT_EQ(form->gauge().Position(), 30);
    EXPECT_EQ(form->gauge().Max(), 3600);
    EXPECT_TRUE(form->gauge().GaugeVisible());
    form->statustick();
    EXPECT_EQ(form->gauge().Value(), "Rest 00:30");
    const std::string before = form->controller().currentfile;
    now = {11, 0, 0};
    form->statustick();
    EXPECT_NE(form->controller().currentfile, before);
    EXPECT_EQ(form->controller().previousfile, before);
    const std::string changed = form->controller().currentfile;
    now = {11, 0, 1};
    form->statustick();
    EXPECT_EQ(form->controller().currentfile, changed);

    // Paused and suspended states show their texts and hide the gauge.
    form->action("pause")->trigger();
    form->statustick();
    EXPECT_EQ(form->gauge().Value(), "Suspended.");
    EXPECT_FALSE(form->gauge().GaugeVisible());
}

TEST_F(mainform, TheMenuCommandsActOnTheEngineTheWindowAndTheSystem) {
    const fs::path folder = registeredpictures();
    auto form = start();
    form->show();

    // Pause: the check mark and the button follow.
    const bool paused = form->paused();
    form->action("pause")->trigger();
    EXPECT_EQ(form->paused(), !paused);
    EXPECT_EQ(form->action("pause")->isChecked(), !paused);
    EXPECT_EQ(form->button(0).isChecked(), !paused);

    // Previous toggles between two wallpapers.
    const std::string a = form->controller().currentfile;
    const std::string b = form->controller().previousfile;
    form->action("previous")->trigger();
    EXPECT_EQ(form->controller().currentfile, b);
    form->action("previous")->trigger();
    EXPECT_EQ(form->controller().currentfile, a);

    // Clear paints both pictures black.
    form->action("clear")->trigger();
    EXPECT_EQ(colourat(form->controller().current, 5, 5), 0u);
    EXPECT_EQ(colourat(form->controller().past, 5, 5), 0u);

    // The desktop colour items write the registry store.
    form->action("desktopblack")->trigger();
    EXPECT_EQ(platform::tregistry().readstring(platform::thive::currentuser,
                                               "control panel\\colors", "Background"),
              "0 0 0 ");
    form->action("desktopstandard")->trigger();
    EXPECT_EQ(platform::tregistry().readstring(platform::thive::currentuser,
                                               "control panel\\colors", "Background"),
              "0 128 128 ");

    // Toggles with their check marks.
    form->action("forceautoadjust")->trigger();
    EXPECT_TRUE(form->controller().forceautoadjust);
    form->action("stayontop")->trigger();
    EXPECT_TRUE(form->stayontop());
    for (const char* name : {"backpanel", "foreground", "halftone"}) {
        const bool before = form->action(name)->isChecked();
        form->action(name)->trigger();
        EXPECT_EQ(form->action(name)->isChecked(), !before) << name;
    }
    EXPECT_FALSE(form->gauge().TransparentBackground());
    EXPECT_FALSE(form->gauge().TransparentForeground());
    EXPECT_FALSE(form->gauge().TransparentBackgroundHalftone());
    form->refreshmenu();
    EXPECT_FALSE(form->action("wallpaperview")->isEnabled());
    EXPECT_FALSE(form->action("optimizecache")->isEnabled());

    // Lock-move is written to the profile at once.
    form->action("lockmove")->trigger();
    EXPECT_TRUE(form->lockmove());
    EXPECT_NE(world.readprofile("profile_mainform").find("lockmove,1"), std::string::npos);
    form->action("lockmove")->trigger();

    // Alignment and the default size.
    form->action("alignleft")->trigger();
    form->action("aligntop")->trigger();
    EXPECT_EQ(form->x(), 0);
    EXPECT_EQ(form->y(), 0);
    form->resize(form->width(), 60);
    form->action("defaultsize")->trigger();
    EXPECT_EQ(form->height(), 32);

    // Rebuild finds a picture added since.
    writebmp(folder / "white.bmp", 32, 32, 0xFFFFFF);
    form->action("rebuild")->trigger();
    EXPECT_EQ(form->filelist().master().size(), 4u);

    // Deleting the current wallpaper asks, moves it to the trash and changes.
    form->action("change")->trigger();
    const std::string doomed = form->controller().currentfile;
    form->confirm = [](std::string_view text, std::string_view caption) {
        EXPECT_EQ(text, "Recycle Binに送られます。よろしいですか？");
        EXPECT_EQ(caption, "確認 - confirmation");
        return true;
    };
    form->refreshmenu();
    ASSERT_TRUE(form->action("deletecurrent")->isEnabled());
    form->action("deletecurrent")->trigger();
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_TRUE(
        fs::exists(world.folder() / "data" / "Trash" / "files" / fs::path(doomed).filename()));
    EXPECT_NE(form->controller().currentfile, doomed);

    // Hide toggles the window (minimised where the desktop has no notification area) and its
    // check mark shows it hidden.
    form->action("hide")->trigger();
    form->refreshmenu();
    EXPECT_TRUE(form->action("hide")->isChecked());
    form->action("hide")->trigger();
    form->refreshmenu();
    EXPECT_FALSE(form->action("hide")->isChecked());
    EXPECT_TRUE(form->isVisible());

    // The About box opens modally and closes with Esc.
    QTimer::singleShot(300, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    form->action("about")->trigger();
}

// After each change the program setting runs in its own folder, without a shell; a folder or a
// file that is not executable is passed over.
TEST_F(mainform, TheProgramSettingRunsAfterEachChange) {
    registeredpictures();
    const fs::path tools = world.pictures("tools");
    const fs::path script = tools / "marker.sh";
    std::ofstream(script) << "#!/bin/sh\npwd >> changes.txt\n";
    fs::permissions(script, fs::perms::owner_all);
    world.writeprofile("profile_mainform", {"executefileatwallpaperchanged," + script.string()});
    auto form = start();
    form->action("change")->trigger();
    const fs::path marker = tools / "changes.txt";
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(fs::exists(marker));
    std::ifstream lines(marker);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(fs::path(first), tools);

    for (const fs::path& refused : {tools, tools / "plain.txt"}) {
        std::ofstream(tools / "plain.txt") << "not a program";
        form->executefileatwallpaperchanged = refused.string();
        form->action("change")->trigger(); // nothing runs, nothing breaks
    }
    EXPECT_FALSE(form->controller().currentfile.empty());
}

TEST_F(mainform, DroppedFilesAreShownAndFoldersRegistered) {
    auto form = start();
    const fs::path folder = world.pictures("dropped");
    writebmp(folder / "one.bmp", 40, 30, 0x00FFFF);
    writebmp(folder / "two.bmp", 40, 30, 0xFF00FF);
    const fs::path loose = world.pictures("loose") / "single.bmp";
    writebmp(loose, 20, 20, 0x808080);

    auto drop = [&](const fs::path& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
        // A drop reaches the window that took the drag's entry first, as a file manager's
        // drag does.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    };
    drop(loose);
    EXPECT_EQ(form->controller().currentfile, loose.string());
    drop(folder);
    EXPECT_EQ(form->directorylist, (std::vector<std::string>{folder.string()}));
    EXPECT_EQ(form->filelist().master().size(), 2u);
    // The master list was empty before: a change followed at once.
    EXPECT_EQ(fs::path(form->controller().currentfile).parent_path(), folder);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
