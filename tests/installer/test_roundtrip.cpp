// The whole road of an installation: the installable folder made by scripts/package.sh from
// the built programs, the setup wizard, the installed programs started from their new folder,
// the launchers checked by desktop-file-validate, the uninstall wizard from the recorded
// uninstall entry, and what is left afterwards.
#include "installer/inifile.h"
#include "installer/installationform.h"
#include "installer/package.h"
#include "installer/uninstallationform.h"
#include "tests/common/applicationenvironment.h"
#include "tests/installer/scratchhome.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using platform::thive;
namespace fs = std::filesystem;

[[maybe_unused]] const auto* qt = ::testing::AddGlobalTestEnvironment(
    new tapplicationenvironment<QApplication>("test_roundtrip"));

// The share of the screen's sampled pixels that are not black.
double litshare() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    int lit = 0, sampled = 0;
    if (image) {
        for (int y = 0; y < attributes.height; y += 16)
            for (int x = 0; x < attributes.width; x += 16, ++sampled)
                lit += (XGetPixel(image, x, y) & 0xffffff) != 0;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return sampled ? static_cast<double>(lit) / sampled : 0;
}

// Every file and folder below `folder`, relative to it.
std::set<std::string> contents(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

// Whether a process runs the program `program`.
bool running(const fs::path& program) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code linkerror;
        if (fs::read_symlink(entry.path() / "exe", linkerror) == program)
            return true;
    }
    return false;
}

// Runs a command and answers its standard output.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

bool ended(const Tinstallationform& wizard) {
    return wizard.installed() || wizard.failed();
}

TEST(roundtrip, PackageInstallRunUninstall) {
    tscratchhome scratch;
    const fs::path out = scratch.root() / "installable";
    const fs::path bin = fs::path(PANOREL_BINARY_DIR) / "bin";

    // The installable folder, from the programs of this build tree.
    const std::string command = "PANOREL_PACKAGE_TREE='" + std::string(PANOREL_BINARY_DIR) + "' '" +
                                PANOREL_SOURCE_DIR "/scripts/package.sh' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* file : {"kelvane", "kelvane.inx", "panorel.qpk"})
        ASSERT_TRUE(fs::is_regular_file(out / file)) << file;
    tpackage package;
    ASSERT_TRUE(package.open(out / "panorel.qpk"));
    std::set<std::string> packaged;
    for (const auto& entry : package.entries())
        packaged.insert(entry.name);
    for (const char* expected : {"surface", "sample.bmp", "sakura.bmp", "varir.bmp", "varir.wav"})
        EXPECT_TRUE(packaged.count(expected)) << expected;
    const bool haspanorel = packaged.count("panorel") > 0;

    // Installed through the setup wizard into the default folder.
    Tinstallationform setup(out / "kelvane.inx", out / "kelvane", scratch.folders(),
                            scratch.registry());
    setup.show();
    while (setup.currentpage() != Tinstallationform::installing) {
        if (setup.currentpage() == Tinstallationform::username)
            QTest::keyClicks(setup.usernameedit(), "Alice");
        ASSERT_TRUE(setup.nextbutton()->isEnabled()) << setup.currentpage();
        QTest::mouseClick(setup.nextbutton(), Qt::LeftButton);
    }
    ASSERT_TRUE(waituntil([&] { return ended(setup); }, 120000));
    ASSERT_TRUE(setup.installed());
    QTest::mouseClick(setup.nextbutton(), Qt::LeftButton);
    QTest::mouseClick(setup.closebutton(), Qt::LeftButton);
    const fs::path folder = scratch.home() / ".local/opt/panorel";
    for (const auto& entry : package.entries())
        EXPECT_EQ(fs::file_size(folder / entry.name), entry.size) << entry.name;

    // The launchers are valid desktop entries.
    const fs::path applications = scratch.datahome() / "applications";
    int launchers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(applications)) {
        if (entry.path().extension() != ".desktop")
            continue;
        ++launchers;
        const std::string validate = "desktop-file-validate '" + entry.path().string() + "'";
        EXPECT_EQ(std::system(validate.c_str()), 0) << entry.path();
    }
    EXPECT_GE(launchers, 1);

    // The installed programs run from their new folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PANOREL_NAMESPACE", QString("roundtrip%1").arg(::getpid()));
    if (haspanorel) {
        // A first start opens the property wizard, which the user closes; then the program
        // starts the viewer beside itself, and -autoclose ends both.
        QProcess panorel;
        panorel.setProcessEnvironment(environment);
        panorel.setWorkingDirectory(QString::fromStdString(folder.string()));
        panorel.start(QString::fromStdString((folder / "panorel").string()), {"-autoclose"});
        ASSERT_TRUE(panorel.waitForStarted());
        std::string wizard;
        waituntil(
            [&] {
                wizard = output("xdotool search --name 'Property Wizard' 2>/dev/null");
                return !wizard.empty() || panorel.state() != QProcess::Running;
            },
            120000);
        if (!wizard.empty()) {
            wizard = wizard.substr(0, wizard.find('\n'));
            output("xdotool windowfocus --sync " + wizard + " key Escape");
        }
        EXPECT_TRUE(panorel.state() == QProcess::NotRunning || panorel.waitForFinished(120000))
            << "panorel -autoclose did not end";
        EXPECT_EQ(panorel.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(panorel.exitCode(), 0) << panorel.readAllStandardError().toStdString();
        EXPECT_TRUE(fs::is_directory(folder / "profile")) << "no profile beside panorel";
        EXPECT_TRUE(waituntil([&] { return !running(folder / "surface"); }, 60000))
            << "the viewer that panorel started did not end";
    } else {
        std::cout << "[ SKIPPED  ] panorel is not built in this tree: only the viewer is run\n";
    }
    {
        // The installed viewer, handed the installed sample wallpaper as the main program does.
        QProcess surface;
        surface.setProcessEnvironment(environment);
        surface.setWorkingDirectory(QString::fromStdString(folder.string()));
        surface.start(QString::fromStdString((folder / "surface").string()), {});
        ASSERT_TRUE(surface.waitForStarted());
        QProcess sender;
        sender.setProcessEnvironment(environment);
        sender.start(QString::fromStdString((bin / "wallpapersender").string()),
                     {QString::fromStdString((folder / "sample.bmp").string())});
        ASSERT_TRUE(sender.waitForFinished(60000));
        EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
        EXPECT_TRUE(waituntil([] { return litshare() > 0.5; }, 30000))
            << "the viewer shows no wallpaper";
        EXPECT_EQ(surface.state(), QProcess::Running);
        EXPECT_TRUE(running(folder / "surface"));
        surface.terminate(); // the end of the session: closes with its effects
        EXPECT_TRUE(surface.waitForFinished(30000));
        EXPECT_EQ(surface.exitCode(), 0) << surface.readAllStandardError().toStdString();
    }

    // Uninstalled through the entry the installation recorded.
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\panorel";
    const auto uninstallstring =
        scratch.registry().readstring(thive::localmachine, key, "UninstallString");
    ASSERT_TRUE(uninstallstring);
    const std::string uninstaller = (scratch.datahome() / "kelvane").string();
    ASSERT_TRUE(uninstallstring->starts_with(uninstaller + " "));
    EXPECT_EQ(readfile(uninstaller), readfile(out / "kelvane"));
    const fs::path information = uninstallstring->substr(uninstaller.size() + 1);
    Tuninstallationform uninstall(information, scratch.folders(), scratch.registry());
    uninstall.show();
    QTest::mouseClick(uninstall.nextbutton(), Qt::LeftButton);
    ASSERT_TRUE(waituntil([&] { return uninstall.uninstalled(); }, 60000));
    QTest::mouseClick(uninstall.nextbutton(), Qt::LeftButton);
    QTest::mouseClick(uninstall.closebutton(), Qt::LeftButton);

    // What stays: the uninstaller copy, "kelvane.ini", the "SendTo" launcher and the start-menu
    // folder itself. The installation folder, its launchers and its records are gone.
    EXPECT_FALSE(fs::exists(folder));
    const std::set<std::string> left = contents(scratch.datahome());
    const std::set<std::string> expected{"kelvane", "kelvane.ini", "applications",
                                         "applications/Brimwell Laboratory",
                                         "applications/Vantora Panorel の壁紙にする.desktop"};
    EXPECT_EQ(left, expected);
    EXPECT_FALSE(scratch.registry().keyexists(thive::localmachine, key));
    EXPECT_FALSE(
        scratch.registry().keyexists(thive::currentuser, "software\\Brimwell LAB.\\panorel"));
}

} // namespace

namespace {

// Starts the installer program, waits for its window named `title`, closes it with Enter and
// answers the exit code (-1 when no such window came).
int startandanswer(const fs::path& program, const QStringList& arguments,
                   const std::string& title) {
    QProcess kelvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    kelvane.setProcessEnvironment(environment);
    kelvane.start(QString::fromStdString(program.string()), arguments);
    if (!kelvane.waitForStarted())
        return -1;
    std::string window;
    waituntil([&] {
        window = output("xdotool search --name '" + title + "' 2>/dev/null");
        return !window.empty() || kelvane.state() != QProcess::Running;
    });
    if (window.empty()) {
        kelvane.kill();
        kelvane.waitForFinished();
        return -1;
    }
    window = window.substr(0, window.find('\n'));
    EXPECT_EQ(output("xdotool getwindowname " + window), title + "\n")
        << "the caption stands as is";
    // A key pressed before the box holds the focus is lost on a busy machine: press again
    // until the program has ended.
    const bool ended = waituntil(
        [&] {
            if (kelvane.state() != QProcess::Running)
                return true;
            output("xdotool windowactivate " + window + " 2>/dev/null; xdotool windowfocus " +
                   window + " key --window " + window + " Return 2>/dev/null");
            return kelvane.waitForFinished(1000);
        },
        60000);
    if (!ended) {
        kelvane.kill();
        kelvane.waitForFinished();
        return -1;
    }
    return kelvane.exitCode();
}

TEST(kelvane, WithoutItsScriptOrUninstallInformationItSaysSoAndEnds) {
    tscratchhome scratch;
    const fs::path program = scratch.root() / "alone" / "kelvane";
    fs::create_directories(program.parent_path());
    fs::copy_file(fs::path(PANOREL_BINARY_DIR) / "bin" / "kelvane", program);
    writefile(scratch.home() / "kelvane.uix", "[profile]\r\napplicationname=demo\r\n");
    writefile(scratch.home() / "mine.txt", "kept");
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"no script beside it", {}},
        {"missing uninstall information",
         {QString::fromStdString((scratch.root() / "gone").string()), "kelvane.uix"}},
        {"the home folder", {QString::fromStdString((scratch.home() / "kelvane.uix").string())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(startandanswer(program, c.arguments, "失敗 - Failure"), 1);
        EXPECT_TRUE(
            output("xdotool search --name 'Uninstall Wizard|Setup Wizard' 2>/dev/null").empty());
    }
    EXPECT_EQ(readfile(scratch.home() / "mine.txt"), "kept");
}

} // namespace
