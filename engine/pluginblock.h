#pragma once

#include <cstdint>
#include <span>

// A "movable global memory block" handed back by a plug-in: one malloc'd allocation laid out as
// [uint64 size][bytes]. The host owns it from the plug-in's return and frees it here.
class tpluginblock {
public:
    tpluginblock() = default;
    tpluginblock(const tpluginblock&) = delete;
    tpluginblock& operator=(const tpluginblock&) = delete;
    ~tpluginblock();

    // The variable the plug-in writes the block's address into.
    void** receiver() { return &block_; }
    bool empty() const { return block_ == nullptr; }
    // The content as far as it can be trusted: the size the header claims, cut to what the
    // allocation really holds, so that a block shorter than its header claims is never read past
    // its end. Empty for a missing block.
    std::span<const std::uint8_t> content() const;
    void reset();

private:
    void* block_ = nullptr;
};
