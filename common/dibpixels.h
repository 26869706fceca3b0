#pragma once

#include "common/internaldib.h"

#include <cstdint>
#include <vector>

// Whole-picture readers used by the conversions, the canvas and the effects. Rows come top row
// first, `width` pixels each, whatever the record's row order and compression.

// Palette indices of a 1-, 4- or 8-bit picture (RLE streams are decoded).
std::vector<std::uint8_t> readindices(const tinternaldib& record);

// Colour values (0x00BBGGRR) of any picture; indices look up the 256-entry colour table.
std::vector<std::uint32_t> readcolours(const tinternaldib& record);

// Colour values of the first 256 colour-table entries (entries past `colours used` are 0).
std::vector<std::uint32_t> colourtableentries(const tinternaldib& record);
