#pragma once

#include <cstdint>
#include <string>

// The clock-aligned change timer's arithmetic: with interval I seconds, changes fall on the
// multiples of I counted from midnight, and the gauge counts down the seconds to the next one.
struct tclocktime {
    int hour = 0, minute = 0, second = 0;
};

struct tcountdown {
    std::int32_t position = 0; // seconds left to the next multiple of the interval
    std::string text;          // "Rest " + [hours sep] minutes sep seconds
};

// The gauge position and the value text at `now`; the separator is a blank while `blink` is set
// and ":" otherwise. The hours part is left out while it is 0. An interval below 1 counts as 1.
tcountdown countdown(const tclocktime& now, std::int32_t interval, bool blink);

// True when the minute of `now` is the one in which the time of day reaches a multiple of the
// interval: the change runs at the first tick of that minute.
bool changedue(const tclocktime& now, std::int32_t interval);
