/*
 * Holds a zero-filled byte buffer of pitch times height and reads, writes and fills single packed
 * pixels in it, using the layout's byte size to pick 1-, 2- or 4-byte access.
 */
#include "surface/vexelpixels.h"

#include <algorithm>
#include <cstring>

TVexelPixels::TVexelPixels(int width, int height, const TVexelPixelFormat& format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format) {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 2 bytes give (6 + 3) / 4 * 4 = 8.
    pitch_ = (width_ * format_.bytesperpixel() + 3) / 4 * 4;
    bytes_.assign(static_cast<std::size_t>(pitch_) * height_, 0);
}

std::uint32_t TVexelPixels::pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * format_.bytesperpixel();
    switch (format_.bytesperpixel()) {
    case 1:
        return p[0];
    case 2:
        // Two-byte pixels are stored low byte first, four-byte ones in host byte order. No bounds
        // are checked, so x and y must lie inside the picture.
        return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void TVexelPixels::setpixel(int x, int y, std::uint32_t value) {
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * format_.bytesperpixel();
    switch (format_.bytesperpixel()) {
    case 1:
        p[0] = static_cast<std::uint8_t>(value);
        break;
    case 2:
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        break;
    default:
        std::memcpy(p, &value, 4);
        break;
    }
}

void TVexelPixels::fill(int left, int top, int right, int bottom, std::uint32_t value) {
    // Right and bottom are exclusive, and a reversed rectangle clamps to nothing.
    left = std::clamp(left, 0, width_);
    right = std::clamp(right, 0, width_);
    top = std::clamp(top, 0, height_);
    bottom = std::clamp(bottom, 0, height_);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            setpixel(x, y, value);
}
