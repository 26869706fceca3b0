#include "common/sixbytereal.h"

#include <cfenv>
#include <cmath>

long double tosixbytereal(long double value) {
    if (value == 0 || !std::isfinite(value)) {
        return value;
    }
    int exponent = 0;
    const long double mantissa = std::frexp(value, &exponent); // 0.5 <= |m| < 1
    // nearbyint rounds to nearest, ties to even, in the default rounding mode.
    return std::ldexp(std::nearbyint(std::ldexp(mantissa, 40)), exponent - 40);
}

std::uint8_t truncatechannel(long double value) {
    // Below 256 the six-byte real's rounding moves a value by at most 2^-33, so it can only
    // change the truncated result when the fraction is that close to the next integer.
    if (value >= 0 && value < 255) {
        const auto whole = static_cast<int>(value);
        if (value - whole < 1 - 0x1p-30L) {
            return static_cast<std::uint8_t>(whole);
        }
    }
    const long double t = std::trunc(tosixbytereal(value));
    return static_cast<std::uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

std::uint8_t blendchannel(long double ratio, int a, int b) {
    return truncatechannel((1.0L - ratio) * a + ratio * b);
}

void makeblendtable(long double ratio, tblendtable& table) {
    const long double keep = 1.0L - ratio;
    for (int a = 0; a < 256; ++a) {
        const long double base = keep * a;
        for (int b = 0; b < 256; ++b) {
            table[static_cast<std::size_t>(a << 8 | b)] = truncatechannel(base + ratio * b);
        }
    }
}
