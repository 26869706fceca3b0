/*
 * Computes the countdown gauge and the due test for a change timer whose changes fall on multiples
 * of the interval, counted in seconds from midnight.
 */
#include "app/changeschedule.h"

#include <cstdio>

namespace {

std::int32_t secondsofday(const tclocktime& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

} // namespace

tcountdown countdown(const tclocktime& now, std::int32_t interval, bool blink) {
    if (interval < 1)
        interval = 1;
    const std::int32_t minutes = now.hour * 3600 + now.minute * 60;
    tcountdown result;
    // Targets the first multiple after the start of the current minute. Interval 300 at 10:02:30
    // gives (36120/300+1)*300 - 36150 = 150, shown as "Rest 02:30".
    result.position = (minutes / interval + 1) * interval - secondsofday(now);
    const std::int32_t hours = result.position / 3600;
    const char separator = blink ? ' ' : ':';
    char text[64];
    if (hours != 0)
        std::snprintf(text, sizeof text, "Rest %d%c%02d%c%02d", hours, separator,
                      result.position / 60 % 60, separator, result.position % 60);
    else
        std::snprintf(text, sizeof text, "Rest %02d%c%02d", result.position / 60 % 60, separator,
                      result.position % 60);
    result.text = text;
    return result;
}

bool changedue(const tclocktime& now, std::int32_t interval) {
    if (interval < 1)
        interval = 1;
    // True for the whole first minute after each multiple, so an interval of 60 or less makes
    // every time due.
    return secondsofday(now) % interval < 60;
}
