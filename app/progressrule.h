#pragma once

#include <cstdint>

// Whether a progress event (position a of maximum b) is worth showing on a gauge that now shows
// `position` of `maximum`: always when the gauge's maximum is 0 (a decode has just begun) or the
// event is the last one, else only when it is more than 4 percentage points ahead. Thinning the
// events keeps the gauge from repainting on every small step of a decoder.
bool progressshown(std::int64_t a, std::int64_t b, std::int32_t position, std::int32_t maximum);

// trunc(position / maximum x 100), 0 for a maximum of 0.
std::int32_t progresspercent(std::int64_t position, std::int64_t maximum);
