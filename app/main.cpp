// The main program "panorel": one instance per session; a second start hands its paths to the
// running one and ends.
#include "app/dialogs.h"
#include "app/mainform.h"
#include "app/pathhandover.h"

#include "common/diagnosticlines.h"
#include "common/profiler.h"
#include "common/startproblem.h"
#include "engine/messagebox.h"
#include "platform/asciicase.h"
#include "platform/atomicfile.h"
#include "platform/instancelock.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A failure that reaches the event loop ends the program at once, after a diagnostic line and a
// line on standard error, with a non-zero exit code.
[[noreturn]] void endonfailure(const char* what) {
    std::string line = std::string("{Panorel} - Unhandled Exception: ") + what + " (Error)";
    writeline(line);
    std::fprintf(stderr, "panorel: %s\n", what);
    std::_Exit(1);
}

class tapplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            endonfailure(e.what());
        } catch (...) {
            endonfailure("unknown failure");
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit then fails like one on a full disk, and is handled.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const std::string problem = startproblem(); !problem.empty()) {
        std::fprintf(stderr, "panorel: %s\n", problem.c_str());
        return 1;
    }
    const std::string name = platform::asciilower(std::filesystem::path(argv[0]).stem().string());
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    platform::tinstancelock lock(name);
    if (!lock.acquired()) {
        const auto paths = commandlinepaths(arguments);
        if (!paths.empty())
            handpathstorunninginstance(paths);
        return 0;
    }
    // From the start on, so that the end of the session during start-up waits for the loop.
    platform::tterminationsignals termination;
    // Saves that were killed before they were complete left their temporary files.
    platform::removeorphanedtemporariesin(profiledirectory());
    tapplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Panorel"));
    QApplication::setQuitOnLastWindowClosed(false);
    setmessageboxservice([](std::string_view text, std::string_view caption, tmessageboxicon) {
        QMessageBox::information(nullptr, QString::fromUtf8(caption.data(), caption.size()),
                                 QString::fromUtf8(text.data(), text.size()));
    });
    int result = 0;
    try {
        Tmainform::toptions options;
        options.arguments = arguments;
        Tmainform mainform(options);
        installdialogs(mainform);
        // The end of the session closes the window as the user would, so everything is saved;
        // a second signal ends the loop even while a change is still running.
        int received = 0;
        QSocketNotifier notifier(termination.fd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            while (termination.take() != 0)
                ++received;
            if (received > 1)
                QCoreApplication::quit();
            else
                mainform.close();
        });
        mainform.ShowAtStart();
        result = QApplication::exec();
    } catch (const std::exception& e) {
        endonfailure(e.what());
    }
    // A setting or list that could not be saved (full disk, read-only folder) was reported as
    // it happened; the exit code tells the caller too.
    if (result == 0 && platform::failedwrites() > 0)
        result = 1;
    return result;
}
