#pragma once

#include <cstdint>
#include <span>

namespace lha {

// The check value of LHA archives: CRC-16 with the polynomial 0xA001 (reflected 0x8005), start 0.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

} // namespace lha
