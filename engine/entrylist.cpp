/*
 * Keeps lines in slots that are never shifted; a deletion only clears a flag and lowers the
 * Fenwick counts, and at() maps a live position to its slot by descending the tree.
 */
#include "engine/entrylist.h"

#include <bit>

void tentrylist::assign(std::vector<std::string> lines) {
    slots_ = std::move(lines);
    alive_.assign(slots_.size(), 1);
    live_ = slots_.size();
    rebuildtree();
}

void tentrylist::rebuildtree() {
    // Capacity is a power of two of at least 16, e.g. 5 lines give 16 and 17 give 32, which
    // slotof's halving steps need.
    std::size_t capacity = std::bit_ceil(std::max<std::size_t>(slots_.size(), 16));
    tree_.assign(capacity + 1, 0);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        tree_[i + 1] = alive_[i];
    for (std::size_t i = 1; i <= capacity; ++i) {
        // Linear build: each node passes its sum to its parent, i plus its lowest set bit (~i + 1
        // is -i).
        std::size_t parent = i + (i & (~i + 1));
        if (parent <= capacity)
            tree_[parent] += tree_[i];
    }
}

void tentrylist::add(std::size_t slot, int delta) {
    for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
}

std::size_t tentrylist::slotof(std::size_t k) const {
    // Descends the tree for the slot holding the (k+1)-th live line.
    std::size_t position = 0;
    std::size_t remaining = k + 1;
    // Example: alive flags 1,0,1 and k = 1 take only step 2 (count 1 < 2), ending at 2, the slot
    // of the second live line.
    for (std::size_t step = (tree_.size() - 1); step > 0; step >>= 1) {
        std::size_t next = position + step;
        if (next < tree_.size() && static_cast<std::size_t>(tree_[next]) < remaining) {
            position = next;
            remaining -= static_cast<std::size_t>(tree_[next]);
        }
    }
    return position; // 1-based position + 1 - 1
}

void tentrylist::erase(std::size_t k) {
    std::size_t slot = slotof(k);
    alive_[slot] = 0;
    std::string().swap(slots_[slot]);
    add(slot, -1);
    --live_;
    // Holes are squeezed out once over 64 slots exist and fewer than half are live.
    if (slots_.size() > 64 && slots_.size() > 2 * live_) {
        std::vector<std::string> kept;
        kept.reserve(live_);
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (alive_[i])
                kept.push_back(std::move(slots_[i]));
        assign(std::move(kept));
    }
}

void tentrylist::push_back(std::string line) {
    if (slots_.size() + 1 >= tree_.size()) {
        slots_.push_back(std::move(line));
        alive_.push_back(1);
        ++live_;
        rebuildtree();
        return;
    }
    slots_.push_back(std::move(line));
    alive_.push_back(1);
    ++live_;
    add(slots_.size() - 1, 1);
}

std::vector<std::string> tentrylist::lines() const {
    std::vector<std::string> result;
    result.reserve(live_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        if (alive_[slot])
            result.push_back(slots_[slot]);
    return result;
}
