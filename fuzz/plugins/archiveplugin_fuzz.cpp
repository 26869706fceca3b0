// The archive plug-in on arbitrary bytes: listing, then every listed member extracted from the
// tail at its position, as the host does it.

#include "engine/susieabi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> head(data, data + size);
    // IsSupported may read SUSIE_CHECKBYTES bytes, so a shorter input is padded with zeros as the
    // host pads short files.
    if (head.size() < SUSIE_CHECKBYTES)
        head.resize(SUSIE_CHECKBYTES, 0);
    IsSupported("a.zip", head.data());

    const char* bytes = reinterpret_cast<const char*>(data);
    susie_block records = nullptr;
    // A failed listing must leave records null; a block handed back with a failure status aborts.
    if (GetArchiveInfo(bytes, static_cast<intptr_t>(size), SUSIE_INPUTMEMORY, &records) !=
        SUSIE_SUCCESS) {
        if (records)
            std::abort();
        return 0;
    }
    std::uint64_t blocksize = susie_blocksize(records);
    // The block must hold whole susie_fileinfo records only.
    if (blocksize % sizeof(susie_fileinfo) != 0)
        std::abort();
    int extracted = 0;
    // At most four members are extracted; a record with an empty method ends the list earlier.
    for (std::uint64_t at = 0; at + sizeof(susie_fileinfo) <= blocksize && extracted < 4;
         at += sizeof(susie_fileinfo)) {
        susie_fileinfo record;
        std::memcpy(&record, susie_blockdata(records) + at, sizeof record);
        if (record.method[0] == 0)
            break;
        // Each member's position must lie inside the input, and both name fields must end in a NUL
        // byte.
        if (record.position >= size || record.filename[sizeof record.filename - 1] != 0 ||
            record.path[sizeof record.path - 1] != 0)
            std::abort();
        susie_block member = nullptr;
        // Only that extraction returns is checked; any member block is freed unread.
        GetFile(bytes + record.position, static_cast<intptr_t>(size - record.position),
                reinterpret_cast<char*>(&member), SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY, nullptr,
                0);
        std::free(member);
        ++extracted;
    }
    std::free(records);
    return 0;
}
