#include "surface/surfaceslots.h"

#include <algorithm>
#include <cstring>

void tsurfaceslots::resize(unsigned slot, std::uint32_t word) {
    if (slot > 1)
        return;
    std::lock_guard lock(guard_);
    tsurfaceslot& s = slots_[slot];
    s.width = static_cast<int>(word >> 16);
    s.height = static_cast<int>(word & 0xFFFF);
    s.bytes.assign(s.stride() * static_cast<std::size_t>(s.height), 0);
}

bool tsurfaceslots::copy(unsigned slot, std::span<const std::uint8_t> bytes) {
    if (slot > 1)
        return false;
    std::lock_guard lock(guard_);
    tsurfaceslot& s = slots_[slot];
    const std::size_t count = std::min(bytes.size(), s.bytes.size());
    if (count > 0)
        std::memcpy(s.bytes.data(), bytes.data(), count);
    return true;
}
