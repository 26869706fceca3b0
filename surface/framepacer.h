#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The render timer's pacing: the delay for a target frame rate, and the skipping of frames
// after a late tick, so that a slow machine drops frames instead of queueing them.
class tframepacer {
public:
    // round(1000 / target × (1 − target × 0.003)) ms, halves to even; a target of 0 means 30.
    static int delayfor(int target);

    // The timer's stated delay, which also sets the period between ticks.
    void setdelay(int delay) {
        delay_ = delay;
        period_ = delay;
    }
    // A target rate: ticks come every 1000 / target ms, so that the rate delivered is the
    // target, while the timer keeps its table delay (shorter than the period, to leave room for
    // the frame's own time), against which lateness is judged.
    void setrate(int target, int delay) {
        delay_ = delay;
        period_ = target > 0 ? 1000.0 / target : delay;
    }
    int delay() const { return delay_; }
    double period() const { return period_; }
    // The longest accepted frame interval.
    int longest() const { return 2 * delay_; }

    // One tick at `now` (ms): whether to render a frame.
    bool tick(std::int64_t now);
    int skipping() const { return skip_; }
    // The timer was started at `now`: its first tick is due one period later, and its lateness
    // counts from now. A tick after a change of rate (resuming from the paused rate of one frame
    // a second) is therefore not taken for a late one that would skip a second of frames.
    void started(std::int64_t now) {
        due_ = static_cast<double>(now) + period_;
        last_ = now;
    }
    // The wait before the next tick, asked when a tick's work is done at `now`. The next tick is
    // due one period after this one was due, so neither the cost of a frame nor a late tick
    // lowers the rate; when the work overran that, the next tick follows at once (1 ms). A
    // fractional period (16⅔ ms at 60) is kept exactly: the waits alternate around it.
    int restartdelay(std::int64_t now) {
        due_ = std::max(due_ + period_, static_cast<double>(now + 1));
        return static_cast<int>(std::ceil(due_ - static_cast<double>(now) - 1e-6));
    }

private:
    int delay_ = 30;
    double period_ = 30;
    int skip_ = 0;
    std::int64_t last_ = 0;
    double due_ = 0;
};
