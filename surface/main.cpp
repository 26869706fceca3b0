// The viewer "surface": one instance per session, one window over the desktop.
#include "surface/surfaceform.h"
#include "surface/surfacesession.h"

#include "common/profiler.h"
#include "common/startproblem.h"
#include "platform/asciicase.h"
#include "platform/atomicfile.h"
#include "platform/instancelock.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QSessionManager>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    // A write past the file-size limit then fails like one on a full disk, and is handled.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const std::string problem = startproblem(); !problem.empty()) {
        std::fprintf(stderr, "surface: %s\n", problem.c_str());
        return 1;
    }
    const std::string name = platform::asciilower(std::filesystem::path(argv[0]).stem().string());
    platform::tinstancelock lock(name);
    if (!lock.acquired())
        return 0;
    // Saves that were killed before they were complete left their temporary files.
    platform::removeorphanedtemporariesin(profiledirectory());
    // From the start on, so that a signal during start-up waits for the event loop instead of
    // ending the viewer with nothing saved. A second signal ends the viewer even when its
    // window thread is stuck.
    platform::tterminationsignals termination;
    termination.backstop(std::chrono::seconds(2));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbel Surface"));
    QApplication::setQuitOnLastWindowClosed(false);
    int result = 0;
    {
        Tsurfaceform surfaceform;
        tsurfacesession session(termination,
                                {[&] { surfaceform.close(); }, [&] { surfaceform.endnow(); },
                                 [&] { return surfaceform.effectbusy(); }});
        QObject::connect(&application, &QGuiApplication::commitDataRequest,
                         [&](QSessionManager&) { session.commitdata(); });
        surfaceform.boot();
        // The viewer ends when its window is gone (the closing sequence hides it last).
        QObject::connect(surfaceform.windowHandle(), &QWindow::visibleChanged, [](bool visible) {
            if (!visible)
                QCoreApplication::quit();
        });
        result = QApplication::exec();
    }
    // The settings are saved as the window goes; a failed save has been reported and must not
    // pass for success.
    if (platform::failedwrites() > 0) {
        std::fprintf(stderr, "surface: the settings could not be saved\n");
        return result != 0 ? result : 1;
    }
    return result;
}
