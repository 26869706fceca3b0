// The LHA archiver's compressor on arbitrary bytes: what it writes (always -lh5-), libarchive's
// independent reader must give back unchanged.

#include "plugins/lhareader.h"
#include "plugins/lhawriter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::vector<lha::tmember> members = {{"member", 0, {data, data + size}}};
    std::vector<std::uint8_t> archive = lha::writearchive(members, false);
    bool same = false;
    bool whole = lha::readarchive(
        archive, [&](const lha::tentry& entry, std::span<const std::uint8_t> bytes) {
            same = entry.name == "member" && bytes.size() == size &&
                   std::equal(bytes.begin(), bytes.end(), data);
            return true;
        });
    if (!whole || !same)
        std::abort();
    return 0;
}
