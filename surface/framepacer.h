#pragma once

#include <algorithm>
#include <cstdint>

// The render timer's pacing: the delay for a target frame rate, and the skipping of frames
// after a late tick, so that a slow machine drops frames instead of queueing them.
class tframepacer {
public:
    // round(1000 / target × (1 − target × 0.003)) ms, halves to even; a target of 0 means 30.
    static int delayfor(int target);

    void setdelay(int delay) { delay_ = delay; }
    int delay() const { return delay_; }
    // The longest accepted frame interval.
    int longest() const { return 2 * delay_; }

    // One tick at `now` (ms): whether to render a frame.
    bool tick(std::int64_t now);
    int skipping() const { return skip_; }
    // The timer was started at `now`: its first tick is due one period later, and its lateness
    // counts from now. A tick after a change of rate (resuming from the paused rate of one frame
    // a second) is therefore not taken for a late one that would skip a second of frames.
    void started(std::int64_t now) {
        due_ = now + delay_;
        last_ = now;
    }
    // The wait before the next tick, asked when a tick's work is done at `now`. The next tick is
    // due one period after this one was due, so neither the cost of a frame nor a late tick
    // lowers the rate; when the work overran that, the next tick follows at once (1 ms).
    int restartdelay(std::int64_t now) {
        due_ = std::max(due_ + delay_, now + 1);
        return static_cast<int>(due_ - now);
    }

private:
    int delay_ = 30;
    int skip_ = 0;
    std::int64_t last_ = 0;
    std::int64_t due_ = 0;
};
