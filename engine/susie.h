#pragma once

#include "engine/pluginhost.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class tbitmapex;

// Host of the image plug-ins ("00IN" *.spi libraries): finds, loads and drives them. The decoder
// front end asks it which extensions some plug-in declares and hands it a file's whole content
// to decode into a bitmap.
class tsusie : public tpluginhost {
public:
    tsusie();

    // Decodes the picture in memory with the first loaded plug-in, in folder order, that takes
    // it and answers it. False (the bitmap untouched) when memory or bitmap is missing, when no
    // plug-in decodes it, or when what the plug-in answered is not a sound picture.
    bool decode(std::span<const std::uint8_t> memory, tbitmapex* bitmap);
};

// The BMP file image of a plug-in's answer: the 14-byte file header, the info block's header and
// colour table, then the pixel rows. Nothing when the blocks are shorter than the header says.
std::optional<std::vector<std::uint8_t>> makebitmapfile(std::span<const std::uint8_t> info,
                                                        std::span<const std::uint8_t> bits);
