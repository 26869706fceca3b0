#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Sets the desktop colour on a short-lived worker thread ("SDC": set desktop colour), so that the
// user interface does not wait for the desktop to repaint. The owner's idle flag is false from
// the start until the completion has run on the owner's thread; the main window refuses to close
// meanwhile.
//
// A second request while a thread still runs first waits for that thread: two threads never race
// on the colour, the last request wins, and the idle flag cannot turn true while one still runs.
class tsdcthread {
public:
    // Runs a function on the owner's (user-interface) thread. Without one, the completion runs
    // on the worker thread at its end.
    using mainthreadposter = std::function<void(std::function<void()>)>;

    explicit tsdcthread(std::atomic<bool>& idle, mainthreadposter post = {});
    ~tsdcthread();
    tsdcthread(const tsdcthread&) = delete;
    tsdcthread& operator=(const tsdcthread&) = delete;

    void executesdc(std::int32_t color);

private:
    std::atomic<bool>& idle_;
    mainthreadposter post_;
    std::thread worker_;
};
