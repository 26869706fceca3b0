#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lha {

// Compresses bytes with the -lh5- method: LZSS over an 8 KB window (matches of 3 to 256 bytes)
// whose literals, lengths and distances are coded with static Huffman tables sent per block.
// Empty for an empty input, and in the rare case where no coding that every reader takes was
// found (the caller then stores the bytes as they are).
std::vector<std::uint8_t> lh5encode(std::span<const std::uint8_t> input);

} // namespace lha
