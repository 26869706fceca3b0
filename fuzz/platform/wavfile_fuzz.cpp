// Feeds outside bytes to the WAV reader: whatever it accepts must describe whole frames that lie
// inside the image.
#include "platform/wavfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sound = platform::parsewav({data, size});
    if (!sound)
        return 0;
    const std::uint8_t* begin = sound->samples.data();
    if (sound->framebytes() == 0 || sound->samples.size() % sound->framebytes() != 0 ||
        (!sound->samples.empty() && (begin < data || begin + sound->samples.size() > data + size)))
        std::abort();
    return 0;
}
