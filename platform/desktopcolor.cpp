#include "platform/desktopcolor.h"

namespace platform {

// The stored colour arrives with the registry store; until then the standard colour stands.
std::int32_t desktopcolor() {
    return 0x808000;
}

} // namespace platform
