// The image host's reading of the two blocks of an image plug-in: the input's first 4 bytes give
// the length of the info block, the rest is split into the info block and the bits block. The
// record the host makes from the blocks must be the one that loading their BMP file image gives.
#include "common/bitmaperror.h"
#include "common/internaldib.h"
#include "engine/susie.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t infosize;
    std::memcpy(&infosize, data, sizeof infosize);
    std::span<const std::uint8_t> rest(data + 4, size - 4);
    if (infosize > rest.size())
        infosize = static_cast<std::uint32_t>(rest.size());
    const std::span<const std::uint8_t> info = rest.first(infosize);
    const std::span<const std::uint8_t> bits = rest.subspan(infosize);
    std::unique_ptr<tinternaldib> direct;
    bool directfailed = false;
    try {
        direct = makepicturerecord(info, bits);
    } catch (const tbitmaperror&) {
        directfailed = true;
    }
    auto file = makebitmapfile(info, bits);
    if (!file) {
        if (direct || directfailed)
            std::abort();
        return 0;
    }
    tinternaldib record;
    try {
        record.loadfrombytes(*file);
    } catch (const tbitmaperror&) {
        if (!directfailed)
            std::abort();
        return 0;
    }
    if (!direct || !(direct->header() == record.header()) ||
        !std::ranges::equal(direct->colourtable(), record.colourtable()) ||
        !std::ranges::equal(direct->data(), record.data()))
        std::abort();
    return 0;
}
