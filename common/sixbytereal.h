#pragma once

#include <array>
#include <cstdint>

// The effects hold ratios and channel results in the six-byte real format (40 significant bits)
// while the arithmetic runs in 80-bit extended precision; channel results are then truncated
// toward zero. These helpers reproduce that exactly, so that 0.7 x 255 gives 178 and a result
// such as 254.99999999999997 counts as 255.

// Rounds to 40 significant bits, to nearest with ties to even (as storing into a six-byte real).
long double tosixbytereal(long double value);

// trunc(tosixbytereal(value)), limited to 0..255.
std::uint8_t truncatechannel(long double value);

// The blend of two channel values with ratio r (already a six-byte real):
// trunc((1 - r) x a + r x b), for every a (high byte of the index) and b (low byte).
using tblendtable = std::array<std::uint8_t, 65536>;
void makeblendtable(long double ratio, tblendtable& table);

// One channel: trunc((1 - r) x a + r x b) for one pair.
std::uint8_t blendchannel(long double ratio, int a, int b);
