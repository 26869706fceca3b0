// Feeds outside bytes to the registry hive reader: whatever it reads must write out as text that
// reads back to the same content.
#include "platform/registryhive.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::tregistryhive hive = platform::tregistryhive::parse(text);
    const std::string once = hive.serialize();
    int skipped = 0;
    const std::string twice = platform::tregistryhive::parse(once, &skipped).serialize();
    if (once != twice || skipped != 0)
        std::abort();
    return 0;
}
