#pragma once

#include "platform/terminationsignals.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>

// How the viewer meets the end of the session. The session ends a program with SIGTERM (SIGHUP
// when the X session goes away) or, with a session manager running, asks it first to commit its
// data. Either starts the closing sequence just as a close request does, so the closing effects
// play, the closing broadcasts go out and the settings are saved.
//
// Nothing waits for ever: a second signal during the sequence, or a sequence that has not ended
// within the bound, ends the viewer at once (endnow), which still broadcasts, writes its lines
// and saves its settings on the way out.
class tsurfacesession {
public:
    struct hooks {
        std::function<void()> close;  // a close request; the first starts the closing sequence
        std::function<void()> endnow; // ends the closing sequence at once; may be called twice
        std::function<bool()> busy;   // whether the closing effects still run (effect busy)
    };

    tsurfacesession(platform::tterminationsignals& termination, hooks calls,
                    std::chrono::milliseconds bound = std::chrono::seconds(10));
    tsurfacesession(const tsurfacesession&) = delete;
    tsurfacesession& operator=(const tsurfacesession&) = delete;

    // The session manager's request: starts the closing sequence and processes events until
    // the effects have finished (at most the bound), so that the session may then end.
    void commitdata();

    // Whether the session's end has started the closing sequence.
    bool ending() const { return ending_; }

private:
    void signalled();
    void begin();
    void end();

    platform::tterminationsignals& termination_;
    hooks hooks_;
    std::chrono::milliseconds bound_;
    QSocketNotifier notifier_;
    QTimer boundtimer_;
    bool ending_ = false, ended_ = false;
};
