/*
 * Computes the LHA CRC-16 a byte at a time from a 256-entry table built at compile time; passing
 * an earlier result as crc continues the check across spans.
 */
#include "plugins/lhacrc.h"

#include <array>

namespace lha {

namespace {

constexpr std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    // Each entry is its index run through eight single-bit steps of the reflected polynomial.
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = value & 1 ? (value >> 1) ^ 0xA001 : value >> 1;
        t[i] = static_cast<std::uint16_t>(value);
    }
    return t;
}();

} // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>(table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
    return crc;
}

} // namespace lha
