#include "surface/surfaceslots.h"

#include <algorithm>
#include <cstring>
#include <new>

bool tsurfaceslots::resize(unsigned slot, std::uint32_t word) {
    if (slot > 1)
        return true;
    std::lock_guard lock(guard_);
    tsurfaceslot& s = slots_[slot];
    s.width = static_cast<int>(word >> 16);
    s.height = static_cast<int>(word & 0xFFFF);
    const std::size_t count = s.stride() * static_cast<std::size_t>(s.height);
    if (s.width <= maxside && s.height <= maxside) {
        try {
            // A slot that shrinks far below what it holds gets a buffer of its new size, so the
            // memory of one huge picture is not kept for ever.
            if (s.bytes.capacity() / 2 > count)
                std::vector<std::uint8_t>(count).swap(s.bytes);
            else
                s.bytes.assign(count, 0);
            return true;
        } catch (const std::bad_alloc&) {
        }
    }
    // Another program's size word must never end the viewer.
    s.width = s.height = 0;
    std::vector<std::uint8_t>().swap(s.bytes);
    return false;
}

std::size_t tsurfaceslots::bytecount(unsigned slot) {
    if (slot > 1)
        return 0;
    std::lock_guard lock(guard_);
    return slots_[slot].bytes.size();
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
