// The archive host's walk of a member-record block as a plug-in hands it back: the input's first
// 8 bytes are the size the block's header claims, the rest is what the allocation really holds.
#include "engine/memberrecords.h"
#include "engine/pluginblock.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    tpluginblock block;
    *block.receiver() = std::malloc(size);
    std::memcpy(*block.receiver(), data, size);
    std::size_t listed = 0;
    walkmemberrecords(block.content(), [&](const tmemberrecord& record) {
        std::string line(record.filename);
        line += ',' + std::to_string(record.position) + ',' + std::to_string(record.timestamp);
        listed += line.size() + record.path.size() + record.method.size();
        return true;
    });
    return listed > 0 ? 0 : 0;
}
