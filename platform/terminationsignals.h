#pragma once

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <thread>

namespace platform {

// Turns the signals by which a session ends a program (SIGTERM, SIGHUP when the session goes
// away, SIGINT from a terminal) into readable bytes: while an instance lives, each such signal
// writes its number as one byte to a pipe whose read end (fd()) an event loop watches. The
// program can then end the way a close request does, instead of dying with its work unsaved.
//
// Only one instance may live at a time (a signal handler has nowhere else to find the pipe).
// Signals that arrive before the loop watches wait in the pipe. The destructor restores the
// handlers that were there before. The pipe is close-on-exec, and handlers revert to their
// defaults across exec, so started programs are not affected.
class tterminationsignals {
public:
    explicit tterminationsignals(std::initializer_list<int> numbers = {SIGTERM, SIGHUP, SIGINT});
    ~tterminationsignals();
    tterminationsignals(const tterminationsignals&) = delete;
    tterminationsignals& operator=(const tterminationsignals&) = delete;

    // The read end: readable when a signal has arrived. Non-blocking.
    int fd() const { return read_; }
    // The next arrived signal's number, or 0 when none is waiting.
    int take();

    // A second signal means "end now". When the thread that should take it is blocked (in a
    // system call that never returns, say), nobody would: from this call on, a second signal
    // that has not been taken within `grace` ends the program at once with that signal's
    // default action, on a thread of its own.
    void backstop(std::chrono::milliseconds grace);

private:
    void watch(std::chrono::milliseconds grace);

    int watchread_ = -1, watchwrite_ = -1;
    std::thread watcher_;
    static constexpr int most = 8;
    int read_ = -1, write_ = -1;
    int signals_[most] = {};
    struct sigaction previous_[most] = {};
    int count_ = 0;
};

} // namespace platform
