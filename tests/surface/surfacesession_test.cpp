#include "surface/surfacemessages.h"
#include "surface/surfacesession.h"

#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;

namespace {

const bool isolated = [] {
    ::setenv(platform::namespacevariable, ("surfacesession-" + std::to_string(::getpid())).c_str(),
             1);
    return true;
}();

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "surfacesession_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

template <class F> void processuntil(F done, std::chrono::milliseconds bound = 5s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A viewer stand-in: counts the calls; its effects run until endnow or `finish`.
struct viewer {
    tsurfacesession::hooks hooks() {
        return {[this] {
                    ++closes;
                    busy = true;
                },
                [this] {
                    ++ends;
                    busy = false;
                },
                [this] { return busy; }};
    }
    int closes = 0, ends = 0;
    bool busy = false;
};

} // namespace

TEST(surfacesession, TheFirstSignalClosesTheSecondEndsAtOnce) {
    application();
    for (int second : {SIGTERM, SIGHUP}) {
        platform::tterminationsignals termination;
        viewer v;
        tsurfacesession session(termination, v.hooks());
        ASSERT_EQ(std::raise(SIGHUP), 0);
        processuntil([&] { return v.closes > 0; });
        EXPECT_EQ(v.closes, 1);
        EXPECT_EQ(v.ends, 0);
        EXPECT_TRUE(session.ending());
        ASSERT_EQ(std::raise(second), 0);
        processuntil([&] { return v.ends > 0; });
        EXPECT_EQ(v.closes, 1);
        EXPECT_EQ(v.ends, 1);
    }
}

TEST(surfacesession, EffectsThatDoNotFinishAreEndedAtTheBound) {
    application();
    platform::tterminationsignals termination;
    viewer v;
    tsurfacesession session(termination, v.hooks(), 150ms);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    processuntil([&] { return v.ends > 0; });
    EXPECT_EQ(v.closes, 1);
    EXPECT_EQ(v.ends, 1);
    // A late signal after the end changes nothing.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    processuntil([] { return false; }, 100ms);
    EXPECT_EQ(v.ends, 1);
}

TEST(surfacesession, CommittingDataWaitsForTheEffectsWithinTheBound) {
    application();
    platform::tterminationsignals termination;
    {
        // The effects end by themselves: the sequence is not cut short.
        viewer v;
        tsurfacesession session(termination, v.hooks(), 10s);
        QTimer::singleShot(100, [&] { v.busy = false; });
        session.commitdata();
        EXPECT_EQ(v.closes, 1);
        EXPECT_FALSE(v.busy);
        EXPECT_EQ(v.ends, 0);
    }
    {
        // They hang: the bound ends them, and the request returns.
        viewer v;
        tsurfacesession session(termination, v.hooks(), 150ms);
        session.commitdata();
        EXPECT_EQ(v.closes, 1);
        EXPECT_EQ(v.ends, 1);
        EXPECT_FALSE(v.busy);
    }
}

namespace {

// The real viewer in a scratch folder of its own, started as the main program starts it.
struct runningviewer {
    // `filesize`: the viewer's limit on the size of the files it writes.
    explicit runningviewer(rlim_t filesize = RLIM_INFINITY) {
        dir = std::filesystem::temp_directory_path() /
              ("surfacesession" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(std::filesystem::path(PANOREL_BINARY_DIR) / "bin" / "surface",
                                   dir / "surface",
                                   std::filesystem::copy_options::overwrite_existing);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::string path = (dir / "surface").string();
        char* argv[] = {path.data(), nullptr};
        // The child inherits the limit; this process writes nothing while it is lowered.
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = filesize;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        ::setrlimit(RLIMIT_FSIZE, &before);
        posix_spawn_file_actions_destroy(&actions);
        const auto end = std::chrono::steady_clock::now() + 30s;
        while ((handle = platform::readpublishedhandle(viewerpublication)) == -1 &&
               std::chrono::steady_clock::now() < end)
            platform::tmessageport::current().waitandpump(20ms);
    }
    ~runningviewer() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    // Pumps messages (the viewer's broadcasts wait for this process) until the viewer exits;
    // answers its exit status, or -1 when it is still running at the bound.
    int waitforexit(std::chrono::seconds bound = 30s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return status;
            }
            platform::tmessageport::current().waitandpump(20ms);
        }
        return -1;
    }
    std::string settings() const {
        std::ifstream profile(dir / "profile" / "profile_surfaceform", std::ios::binary);
        return {std::istreambuf_iterator<char>(profile), {}};
    }
    std::filesystem::path dir;
    pid_t pid = 0;
    std::int64_t handle = -1;
};

struct listener {
    std::vector<std::uint32_t> broadcasts;
    platform::tmessagewindow window{[this](const platform::tmessage& m) {
        if (m.message == surfacemessage::viewerclosed || m.message == surfacemessage::viewergone)
            broadcasts.push_back(m.message);
        return std::int64_t{0};
    }};
    void drain() {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (broadcasts.size() < 2 && std::chrono::steady_clock::now() < end)
            platform::tmessageport::current().waitandpump(20ms);
    }
};

const std::vector<std::uint32_t> closingbroadcasts{surfacemessage::viewerclosed,
                                                   surfacemessage::viewergone};

} // namespace

TEST(surfacesession, TheRealViewerClosesWithItsEffectsOnSIGTERM) {
    ASSERT_TRUE(isolated);
    listener test;
    runningviewer viewer;
    ASSERT_NE(viewer.handle, -1);
    ASSERT_EQ(::kill(viewer.pid, SIGTERM), 0);
    // The closing effects play first: the window is still there a moment later.
    platform::tmessageport::current().waitandpump(200ms);
    EXPECT_TRUE(platform::iswindow(viewer.handle));
    const int status = viewer.waitforexit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    test.drain();
    EXPECT_EQ(test.broadcasts, closingbroadcasts);
    EXPECT_NE(viewer.settings().find("fps,30"), std::string::npos) << viewer.settings();
}

TEST(surfacesession, ASecondSIGTERMEndsTheRealViewerAtOnceWithItsSettingsSaved) {
    listener test;
    runningviewer viewer;
    ASSERT_NE(viewer.handle, -1);
    ASSERT_EQ(::kill(viewer.pid, SIGTERM), 0);
    platform::tmessageport::current().waitandpump(100ms);
    const auto second = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(viewer.pid, SIGTERM), 0);
    const int status = viewer.waitforexit();
    // The closing effects alone take longer than this: the close timer waits two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - second, 2s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    test.drain();
    EXPECT_EQ(test.broadcasts, closingbroadcasts);
    EXPECT_NE(viewer.settings().find("fps,30"), std::string::npos) << viewer.settings();
}

// A save that fails neither kills the viewer with SIGXFSZ nor passes for success: the viewer
// closes as usual and exits non-zero. The file-size limit lets the window publication (a block
// of 256 bytes) be made, and stops the settings file (some 270 bytes).
TEST(surfacesession, AViewerWhoseSettingsCannotBeSavedSaysSoInItsExitCode) {
    listener test;
    runningviewer viewer(256);
    ASSERT_NE(viewer.handle, -1);
    ASSERT_EQ(::kill(viewer.pid, SIGTERM), 0);
    const int status = viewer.waitforexit();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    test.drain();
    EXPECT_EQ(test.broadcasts, closingbroadcasts);
    EXPECT_EQ(viewer.settings(), "");
}
