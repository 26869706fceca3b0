#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// The sound of a RIFF WAVE image: uncompressed PCM (also in the extensible header), 8, 16, 24
// or 32 bits per sample, 1 to 8 channels. `samples` points into the image and holds whole frames
// only; a data chunk that claims more than the image holds is cut to what is there.
struct twavsound {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::span<const std::uint8_t> samples;
    std::size_t framebytes() const { return static_cast<std::size_t>(channels) * (bits / 8); }
};

// Reads a WAV image; nothing when it is not one that can be played.
std::optional<twavsound> parsewav(std::span<const std::uint8_t> image);

} // namespace platform
