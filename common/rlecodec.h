#pragma once

#include <cstdint>
#include <span>
#include <vector>

// RLE8 and RLE4 streams of BMP pictures. Decoding takes any bytes: runs that pass the end of a
// row are cut there, rows past the last are dropped, a stream that ends early leaves the rest 0.
struct trledecoded {
    std::vector<std::uint8_t> indices; // one byte per pixel, rows in stream order (bottom first)
    bool complete = false;             // the stream ended with end-of-bitmap and never overran
};

// `bitcount` is 8 (RLE8) or 4 (RLE4); width and rows are at least 1.
trledecoded decoderle(std::span<const std::uint8_t> stream, int bitcount, int width, int rows);

// Encodes rows of one index per pixel (rows in stream order, `width` bytes each) as a stream that
// ends with end-of-bitmap. Indices must fit the bit count.
std::vector<std::uint8_t> encoderle(std::span<const std::uint8_t> indices, int bitcount, int width,
                                    int rows);
