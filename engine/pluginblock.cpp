/*
 * Owns a plug-in's malloc'd block, freeing it on reset or destruction, and serves its content cut
 * to the allocation's usable size.
 */
#include "engine/pluginblock.h"

#include "engine/susieabi.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

tpluginblock::~tpluginblock() {
    reset();
}

void tpluginblock::reset() {
    std::free(block_);
    block_ = nullptr;
}

std::span<const std::uint8_t> tpluginblock::content() const {
    if (!block_)
        return {};
    // Clamping to the usable size keeps reads inside the allocation: a header claiming 1000 bytes
    // with 500 usable after it gives 500.
    const std::size_t allocated = ::malloc_usable_size(block_);
    if (allocated < SUSIE_BLOCKHEADER)
        return {};
    const std::uint64_t claimed = susie_blocksize(block_);
    const std::uint64_t available = allocated - SUSIE_BLOCKHEADER;
    return {static_cast<const std::uint8_t*>(block_) + SUSIE_BLOCKHEADER,
            static_cast<std::size_t>(std::min(claimed, available))};
}
