// Reads a package directory from outside bytes taken as a whole package file, and checks what
// the reader promises: every entry's name is allowed and its content lies inside the file.
#include "installer/package.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = readpackagedirectory(std::span<const std::uint8_t>(data, size), size);
    if (!entries)
        return 0;
    std::uint64_t end = 4 + packagedirectoryentrysize * entries->size();
    for (const tpackageentry& entry : *entries) {
        if (!validpackagename(entry.name) || entry.offset != end ||
            entry.offset + entry.size > size)
            std::abort();
        end += entry.size;
    }
    return 0;
}
