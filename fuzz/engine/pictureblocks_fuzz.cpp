// The image host's assembly of a BMP file from the two blocks of an image plug-in, and the load
// of that file: the input's first 4 bytes give the length of the info block, the rest is split
// into the info block and the bits block.
#include "common/bitmaperror.h"
#include "common/internaldib.h"
#include "engine/susie.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t infosize;
    std::memcpy(&infosize, data, sizeof infosize);
    std::span<const std::uint8_t> rest(data + 4, size - 4);
    if (infosize > rest.size())
        infosize = static_cast<std::uint32_t>(rest.size());
    auto file = makebitmapfile(rest.first(infosize), rest.subspan(infosize));
    if (!file)
        return 0;
    try {
        tinternaldib record;
        record.loadfrombytes(*file);
    } catch (const tbitmaperror&) {
    }
    return 0;
}
