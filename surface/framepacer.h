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
    // The wait before the next tick when this tick's work took `spent` ms: the rest of the
    // period (at least 1 ms), so the set rate is held however long a frame takes to draw.
    int restartdelay(std::int64_t spent) const {
        return spent <= 0 ? delay_ : static_cast<int>(std::max<std::int64_t>(1, delay_ - spent));
    }
    void reset(std::int64_t now) { last_ = now; }

private:
    int delay_ = 30;
    int skip_ = 0;
    std::int64_t last_ = 0;
};
