// Any bytes as a BMP file: the reader must load or throw tbitmaperror, never crash, and a loaded
// picture must survive the conversions and a save.
#include "common/bitmaperror.h"
#include "common/dibpixels.h"
#include "common/internaldib.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tinternaldib record;
    try {
        record.loadfrombytes(std::span(data, size));
    } catch (const tbitmaperror&) {
        return 0;
    }
    // Keep the work small: large valid pictures are not what this target looks for.
    if (static_cast<std::int64_t>(record.width()) * record.height() <= (1 << 16)) {
        try {
            (void)readcolours(record);
        } catch (const tbitmaperror&) {
        }
    }
    (void)record.savetobytes();
    return 0;
}
