#include "surface/surfacesession.h"

#include <QCoreApplication>
#include <QEventLoop>

tsurfacesession::tsurfacesession(platform::tterminationsignals& termination, hooks calls,
                                 std::chrono::milliseconds bound)
    : termination_(termination), hooks_(std::move(calls)), bound_(bound),
      notifier_(termination.fd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { signalled(); });
    boundtimer_.setSingleShot(true);
    QObject::connect(&boundtimer_, &QTimer::timeout, [this] { end(); });
}

void tsurfacesession::signalled() {
    while (termination_.take() != 0) {
        if (ending_)
            end();
        else
            begin();
    }
}

void tsurfacesession::begin() {
    ending_ = true;
    boundtimer_.start(bound_);
    hooks_.close();
}

void tsurfacesession::end() {
    boundtimer_.stop();
    if (ended_)
        return;
    ended_ = true;
    hooks_.endnow();
}

void tsurfacesession::commitdata() {
    if (!ending_)
        begin();
    // Every wait ends with some event: the effects' own timers, or at the latest the bound
    // timer, which ends the sequence from inside this loop if the effects hang.
    while (hooks_.busy() && !ended_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
