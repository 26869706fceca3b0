// The LHA archiver's reader on arbitrary bytes, with every member name made safe as extraction
// does it: a safe name never climbs out or starts at the root.

#include "plugins/lhareader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lha::readarchive(std::span<const std::uint8_t>(data, size), [](const lha::tentry& entry,
                                                                   std::span<const std::uint8_t>) {
        std::string safe = lha::safename(entry.name);
        if (!safe.empty() && (safe.front() == '/' || safe == ".." || safe.starts_with("../") ||
                              safe.find("/../") != std::string::npos || safe.ends_with("/..")))
            std::abort();
        return true;
    });
    return 0;
}
