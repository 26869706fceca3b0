#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// An ordered list of lines that can delete the k-th line and append at the end in logarithmic
// time, so that drawing at random from a hundred thousand entries never shifts the whole list.
// Deleted lines leave a hole that a Fenwick tree of live counts skips; the holes are squeezed
// out once they outnumber the live lines.
class tentrylist {
public:
    tentrylist() = default;
    explicit tentrylist(std::vector<std::string> lines) { assign(std::move(lines)); }

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    // The line at position k (0 <= k < size()).
    const std::string& at(std::size_t k) const { return slots_[slotof(k)]; }
    void erase(std::size_t k);
    void push_back(std::string line);
    void assign(std::vector<std::string> lines);
    void clear() { assign({}); }

    // The live lines in order.
    std::vector<std::string> lines() const;

    // Calls f(position, line) for each live line in order until f answers true; answers the
    // position where it stopped, or size() when it never did.
    template <typename F> std::size_t findif(F f) const {
        std::size_t position = 0;
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (!alive_[slot])
                continue;
            if (f(slots_[slot]))
                return position;
            ++position;
        }
        return live_;
    }

private:
    std::size_t slotof(std::size_t k) const;
    void rebuildtree();
    void add(std::size_t slot, int delta);

    std::vector<std::string> slots_;
    std::vector<char> alive_;
    std::vector<int> tree_; // Fenwick tree over alive_, 1-based, sized to a power of two
    std::size_t live_ = 0;
};
