// Any bytes as an RLE4 or RLE8 stream. The first three bytes choose the bit count and the
// picture size; decoding must stay inside its rows, and re-encoding what was decoded must give
// the same pixels back.
#include "common/rlecodec.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const int bits = data[0] & 1 ? 4 : 8;
    const int width = 1 + data[1] % 64;
    const int rows = 1 + data[2] % 64;
    const trledecoded decoded = decoderle(std::span(data + 3, size - 3), bits, width, rows);
    if (decoded.indices.size() != static_cast<std::size_t>(width * rows)) {
        std::abort();
    }
    std::vector<std::uint8_t> indices = decoded.indices;
    if (bits == 4) {
        for (std::uint8_t& v : indices) {
            v &= 0x0F;
        }
    }
    const std::vector<std::uint8_t> stream = encoderle(indices, bits, width, rows);
    const trledecoded again = decoderle(stream, bits, width, rows);
    if (!again.complete || again.indices != indices) {
        std::abort();
    }
    return 0;
}
