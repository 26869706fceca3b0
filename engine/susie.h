#pragma once

#include "engine/pluginhost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class tbitmapex;
class tinternaldib;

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

    // Why the last decode failed, naming the plug-in that refused the picture and its answer
    // ("ifjpeg.spi: damaged or truncated data"); empty after a success.
    const std::string& refusal() const { return refusal_; }

private:
    std::string refusal_;
};

// What a plug-in's answer code means, for messages.
std::string answertext(int answer);

// The BMP file image of a plug-in's answer in its three parts: the 14-byte file header, the info
// block's header and colour table, then the pixel rows of the bits block.
struct tbitmapfileparts {
    std::array<std::uint8_t, 14> fileheader{};
    std::span<const std::uint8_t> info;
    std::span<const std::uint8_t> bits;
};

// Nothing when the blocks are shorter than the header says.
std::optional<tbitmapfileparts> bitmapfileparts(std::span<const std::uint8_t> info,
                                                std::span<const std::uint8_t> bits);
// The three parts in one block.
std::optional<std::vector<std::uint8_t>> makebitmapfile(std::span<const std::uint8_t> info,
                                                        std::span<const std::uint8_t> bits);
// The record that loading makebitmapfile's image gives, read from the parts where they lie: the
// rows are copied once, from the bits block straight into the record's pixel store. Null when
// makebitmapfile gives nothing; throws tbitmaperror when the picture is not sound.
std::unique_ptr<tinternaldib> makepicturerecord(std::span<const std::uint8_t> info,
                                                std::span<const std::uint8_t> bits);
