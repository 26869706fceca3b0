/*
 * Seeds a generator from the steady clock's count divided by a million, and XOR-unscrambles bytes
 * with a generator seeded by their length.
 */
#include "surface/pseudorandom.h"

#include <chrono>

void tpseudorandom::randomize() {
    seed_ = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() /
                                       1000000);
}

void unscramble(std::span<std::uint8_t> bytes) {
    tpseudorandom generator(static_cast<std::uint32_t>(bytes.size()));
    for (std::uint8_t& b : bytes)
        b ^= static_cast<std::uint8_t>(generator.next(256));
}
