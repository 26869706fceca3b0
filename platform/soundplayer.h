#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// The system's small WAV player, in the manner of the platform's one-sound-at-a-time player:
// a new sound stops the one that is playing, unless soundnostop is given, in which case the new
// one is not played while another is playing. The answer is whether the sound was played (for
// asynchronous play: started). Without a sound device nothing is played and the answer is false
// at once; nothing ever blocks waiting for a device. The device is ALSA's "default", or the one
// named by PANOREL_SOUND_DEVICE.
enum : unsigned {
    soundsync = 0x00,   // returns when the sound has ended
    soundasync = 0x01,  // returns as soon as the sound has started
    soundnostop = 0x10, // do not interrupt a sound that is playing
};

bool playsound(const std::filesystem::path& file, unsigned flags);
// Plays a WAV image from memory (the bytes are copied for asynchronous play).
bool playsoundmemory(std::span<const std::uint8_t> image, unsigned flags);
// The system beep: a short tone, played asynchronously.
bool beep();
// True while an asynchronous sound plays.
bool soundplaying();
// Stops a playing sound.
void stopsound();

} // namespace platform
