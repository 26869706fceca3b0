// The viewer "surface": one instance per session, one window over the desktop.
#include "surface/surfaceform.h"
#include "surface/surfacesession.h"

#include "platform/instancelock.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QSessionManager>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string name = std::filesystem::path(argv[0]).stem().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    platform::tinstancelock lock(name);
    if (!lock.acquired())
        return 0;
    // From the start on, so that a signal during start-up waits for the event loop instead of
    // ending the viewer with nothing saved.
    platform::tterminationsignals termination;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbel Surface"));
    QApplication::setQuitOnLastWindowClosed(false);
    int result = 0;
    {
        Tsurfaceform surfaceform;
        QObject::connect(&surfaceform, &QWindow::visibleChanged, [](bool visible) {
            if (!visible)
                QCoreApplication::quit();
        });
        tsurfacesession session(termination,
                                {[&] { surfaceform.close(); }, [&] { surfaceform.endnow(); },
                                 [&] { return surfaceform.effectbusy(); }});
        QObject::connect(&application, &QGuiApplication::commitDataRequest,
                         [&](QSessionManager&) { session.commitdata(); });
        surfaceform.boot();
        result = QApplication::exec();
    }
    return result;
}
