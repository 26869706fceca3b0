#pragma once

#include <cstdint>
#include <optional>

class tbitmapex;

// Blends rows of random red, green and blue 8-pixel segments (each row shifted against the one
// before) onto the picture with ratio amount x 0.01. The amount is limited to 0..50; 0 does
// nothing and writes no line. The generator is seeded from the clock unless a seed is given.
void rgbnoise(tbitmapex& picture, int amount, std::optional<std::uint32_t> seed = std::nullopt);
