// Feeds outside bytes to the message-layer frame decoder the way a receiver does: frame after
// frame from one buffer, and every decoded frame must encode back to the same bytes.
#include "platform/messageframe.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    while (!rest.empty()) {
        platform::tdecoded decoded = platform::decodeframe(rest);
        if (decoded.state != platform::tdecodestate::complete)
            break;
        if (decoded.consumed == 0 || decoded.consumed > rest.size())
            std::abort();
        std::vector<std::uint8_t> again;
        platform::encodeframe(decoded.frame, again);
        if (again.size() != decoded.consumed ||
            std::memcmp(again.data(), rest.data(), again.size()) != 0)
            std::abort();
        rest = rest.subspan(decoded.consumed);
    }
    return 0;
}
