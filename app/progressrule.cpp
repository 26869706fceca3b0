/*
 * Rules for thinning decoder progress events and for turning a position into a whole percent.
 */
#include "app/progressrule.h"

bool progressshown(std::int64_t a, std::int64_t b, std::int32_t position, std::int32_t maximum) {
    if (maximum == 0 || a == b)
        return true;
    if (b == 0)
        return false;
    // Both terms are percentages; e.g. event 30 of 100 against a gauge at 25 of 100 gives 5 and is
    // shown, while 28 of 100 gives 3 and is not.
    const double ahead = static_cast<double>(a) / static_cast<double>(b) * 100.0 -
                         static_cast<double>(position) / static_cast<double>(maximum) * 100.0;
    return ahead > 4.0;
}

std::int32_t progresspercent(std::int64_t position, std::int64_t maximum) {
    if (maximum == 0)
        return 0;
    // The cast truncates, so 2 of 3 gives 66.
    return static_cast<std::int32_t>(static_cast<double>(position) / static_cast<double>(maximum) *
                                     100.0);
}
