// Any bytes as a packed DIB from the clipboard: load or throw tbitmaperror, never crash.
#include "common/bitmaperror.h"
#include "common/dibpixels.h"
#include "common/internaldib.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tinternaldib record;
    try {
        record.loadfrompackeddib(std::span(data, size));
    } catch (const tbitmaperror&) {
        return 0;
    }
    if (static_cast<std::int64_t>(record.width()) * record.height() <= (1 << 16)) {
        try {
            (void)readcolours(record);
        } catch (const tbitmaperror&) {
        }
    }
    (void)record.savetopackeddib();
    return 0;
}
