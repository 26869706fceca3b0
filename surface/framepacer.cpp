#include "surface/framepacer.h"

#include <cmath>

int tframepacer::delayfor(int target) {
    if (target == 0)
        target = 30;
    const double exact = 1000.0 / target * (1.0 - target * 0.003);
    return static_cast<int>(std::nearbyint(exact)); // the default rounding mode: half to even
}

bool tframepacer::tick(std::int64_t now) {
    const std::int64_t elapsed = now - last_;
    // The monotonic clock never runs backwards, so only lateness adds skipped frames.
    if (delay_ > 0 && elapsed > longest())
        skip_ += static_cast<int>(elapsed / delay_) - 1;
    last_ = now;
    if (skip_ < 1)
        return true;
    --skip_;
    return false;
}
