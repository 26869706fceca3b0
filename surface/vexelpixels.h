#pragma once

#include "surface/vexelpixelformat.h"

#include <cstdint>
#include <span>
#include <vector>

// The CPU copy of a surface or texture: rows top-down, each `pitch` bytes, pixels packed in
// `format`. GDI-style drawing, colour keys and bitmap loading work on this copy; the device
// uploads it to its GL texture when it changed.
class TVexelPixels {
public:
    TVexelPixels() = default;
    TVexelPixels(int width, int height, const TVexelPixelFormat& format);

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    const TVexelPixelFormat& format() const { return format_; }
    std::span<std::uint8_t> bytes() { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::uint8_t* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * pitch_; }
    const std::uint8_t* row(int y) const {
        return bytes_.data() + static_cast<std::size_t>(y) * pitch_;
    }

    std::uint32_t pixel(int x, int y) const;
    void setpixel(int x, int y, std::uint32_t value);
    // Fills a rectangle (clipped to the picture) with a packed value.
    void fill(int left, int top, int right, int bottom, std::uint32_t value);

private:
    int width_ = 0, height_ = 0, pitch_ = 0;
    TVexelPixelFormat format_;
    std::vector<std::uint8_t> bytes_;
};
