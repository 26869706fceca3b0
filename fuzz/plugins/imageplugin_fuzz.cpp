// An image plug-in's entry points on arbitrary bytes: linked with one plug-in's source, so each
// image plug-in has its own target.

#include "engine/susieabi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // IsSupported may read the first 2048 bytes: the host pads shorter files with zeros.
    std::vector<std::uint8_t> head(data, data + size);
    if (head.size() < SUSIE_CHECKBYTES)
        head.resize(SUSIE_CHECKBYTES, 0);
    IsSupported("", head.data());

    const char* bytes = reinterpret_cast<const char*>(data);
    susie_pictureinfo info{};
    GetPictureInfo(bytes, static_cast<intptr_t>(size), SUSIE_INPUTMEMORY, &info);

    susie_block header = nullptr, bits = nullptr;
    int result = GetPicture(bytes, static_cast<intptr_t>(size), SUSIE_INPUTMEMORY, &header, &bits,
                            nullptr, 0);
    if (result == SUSIE_SUCCESS) {
        // The blocks must hold what their headers claim.
        susie_bitmapinfoheader bitmap;
        std::memcpy(&bitmap, susie_blockdata(header), sizeof bitmap);
        std::uint64_t colors = bitmap.bitcount == 8 ? 256 : 0;
        if (susie_blocksize(header) != sizeof bitmap + 4 * colors ||
            susie_blocksize(bits) < bitmap.sizeimage || bitmap.width <= 0 || bitmap.height <= 0)
            std::abort();
        // Touch the last byte so that a short block shows.
        volatile std::uint8_t last = susie_blockdata(bits)[bitmap.sizeimage - 1];
        (void)last;
    } else if (header || bits) {
        std::abort();
    }
    std::free(header);
    std::free(bits);
    return 0;
}
