#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// One of the viewer's two slot bitmaps: 24 bits per pixel, rows bottom-up in blue-green-red
// order, each padded to a multiple of 4 bytes, exactly as the sender's pixel array.
struct tsurfaceslot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    static std::size_t strideof(int width) {
        return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    }
    std::size_t stride() const { return strideof(width); }
};

// The two slots that the main program fills, shared between the window thread (transfers) and
// the timer thread (texture rebuilds): every access holds the slots' lock, so a rebuild never
// reads a slot while a transfer writes it.
class tsurfaceslots {
public:
    // Largest side of a slot: far more than the 10 × 8 tiles of 128 pixels that the viewer
    // shows, and small enough that two slots cannot claim more than 1.6 GB.
    static constexpr int maxside = 16384;
    // 0x06A2: sizes a slot to width × 65536 + height; other slots are ignored. A side past
    // maxside, or a size the memory cannot hold, leaves the slot empty (0 × 0) and answers
    // false. Memory that a larger picture took is given back when the slot shrinks.
    bool resize(unsigned slot, std::uint32_t sizeword);
    // The byte count of a slot's pixel array (0 for a slot other than 0 and 1).
    std::size_t bytecount(unsigned slot);
    // 0x06A0: copies pixel bytes into a slot, never more than the slot holds; false for a slot
    // other than 0 and 1.
    bool copy(unsigned slot, std::span<const std::uint8_t> bytes);
    // Works on both slots under the lock.
    template <class F> void with(F work) {
        std::lock_guard lock(guard_);
        work(slots_[0], slots_[1]);
    }

private:
    std::mutex guard_;
    tsurfaceslot slots_[2];
};

// The size word of the hand-off: width in the high 16 bits, height in the low 16 bits.
inline std::uint32_t sizeword(int width, int height) {
    return static_cast<std::uint32_t>(width) << 16 | (static_cast<std::uint32_t>(height) & 0xFFFF);
}
