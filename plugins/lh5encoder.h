#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lha {

// Compresses bytes with the -lh5- method: LZSS over an 8 KB window (matches of 3 to 256 bytes)
// whose literals, lengths and distances are coded with static Huffman tables sent per block.
std::vector<std::uint8_t> lh5encode(std::span<const std::uint8_t> input);

} // namespace lha
