/*
 * Decodes and encodes the run-length streams of BMP pictures, holding one byte per pixel index in
 * memory. The decoder walks the stream in byte pairs: a nonzero count repeats a value (for 4 bits,
 * alternating its high and low nibbles), while a zero count introduces end-of-line, end-of-bitmap,
 * delta or an absolute run. Every pixel goes through one bounds-checked writer that marks
 * overruns. The encoder writes each row as runs of three or more equal pixels, absolute runs of
 * three or more literals, or single-pixel runs for shorter gaps, with end-of-line between rows and
 * end-of-bitmap last.
 */
#include "common/rlecodec.h"

#include <algorithm>

trledecoded decoderle(std::span<const std::uint8_t> stream, int bitcount, int width, int rows) {
    trledecoded out;
    // Zero-filled so that pixels a stream never reaches stay 0; the size is computed in size_t so
    // that width times rows cannot overflow int.
    out.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0);
    const bool four = bitcount == 4;
    std::size_t i = 0;
    // Deltas add up to 255 to x and y each time and x is reset only at end-of-line, so 64-bit
    // positions keep long streams from overflowing.
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool overran = false;
    auto put = [&](std::uint8_t v) {
        if (x < width && y < rows) {
            out.indices[static_cast<std::size_t>(y * width + x)] = v;
        } else {
            overran = true;
        }
        ++x;
    };
    const std::size_t n = stream.size();
    // A pair needs two bytes, so a single trailing byte is ignored; decoding stops once y passes
    // the last row.
    while (i + 1 < n && y < rows) {
        const std::uint8_t count = stream[i];
        const std::uint8_t value = stream[i + 1];
        i += 2;
        if (count > 0) {
            int k = 0;
            // The run is cut at the row's end. For example, with width 4, x 2 and count 5, two
            // pixels are written, k ends at 2 and the overrun is recorded.
            for (; k < count && x < width; ++k) {
                // In RLE4, even k takes the high nibble and odd k the low one, so value 0x3A with
                // count 3 gives 3, A, 3.
                put(four ? static_cast<std::uint8_t>(k & 1 ? value & 0x0F : value >> 4) : value);
            }
            overran = overran || k < count;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            // Only this path can set complete; leaving the loop for any other reason returns it
            // false.
            out.complete = !overran;
            return out;
        } else if (value == 2) { // delta
            // A delta cut short by the end of the stream stops decoding, leaving complete false.
            if (i + 1 >= n) {
                break;
            }
            x += stream[i];
            y += stream[i + 1];
            i += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            // The stream pads each absolute run to an even byte count: RLE4 with 5 pixels gives
            // bytes 3 and padded 4; RLE8 with 3 pixels also gives padded 4.
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            // Reads never go past the stream's end, even when the run claims more bytes.
            const std::size_t available = std::min(bytes, n - i);
            for (std::size_t k = 0; k < value && x < width; ++k) {
                const std::size_t at = four ? k / 2 : k;
                if (at >= available) {
                    break;
                }
                const std::uint8_t b = stream[i + at];
                put(four ? static_cast<std::uint8_t>(k & 1 ? b & 0x0F : b >> 4) : b);
            }
            // The whole padded run is skipped even when pixels were cut at the row's end, and the
            // min keeps i no larger than n.
            i += std::min(padded, n - i);
        }
    }
    return out;
}

namespace {

// Length of the run of equal pixels starting at x, at most `limit`.
int runlength(const std::uint8_t* row, int x, int width, int limit) {
    int n = 1;
    while (x + n < width && n < limit && row[x + n] == row[x]) {
        ++n;
    }
    return n;
}

void encoderow(std::vector<std::uint8_t>& out, const std::uint8_t* row, int width, bool four) {
    int x = 0;
    while (x < width) {
        const int run = runlength(row, x, width, 255);
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            // RLE4 repeats the index in both nibbles, so the decoder's alternating nibbles give
            // the same pixel throughout the run.
            out.push_back(four ? static_cast<std::uint8_t>(row[x] << 4 | row[x]) : row[x]);
            x += run;
            continue;
        }
        // Gather literal pixels up to the next run of three or more.
        int end = x;
        // Literals stop where a run of three or more equal pixels begins, so that run can be
        // written as a repeat, or once 255 have been gathered.
        while (end < width && end - x < 255 && runlength(row, end, width, 3) < 3) {
            ++end;
        }
        const int count = end - x;
        if (count < 3) { // absolute mode needs three pixels at least
            // After a zero count, the values 0, 1 and 2 are escape codes, so one or two literals
            // go out as runs of length one; in RLE4 the pixel sits in the high nibble.
            for (int k = 0; k < count; ++k) {
                out.push_back(1);
                out.push_back(four ? static_cast<std::uint8_t>(row[x + k] << 4) : row[x + k]);
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(count));
            std::size_t bytes = 0;
            if (four) {
                for (int k = 0; k < count; k += 2) {
                    // An odd literal count leaves the last byte's low nibble 0.
                    const std::uint8_t lo = k + 1 < count ? row[x + k + 1] : 0;
                    out.push_back(static_cast<std::uint8_t>(row[x + k] << 4 | lo));
                    ++bytes;
                }
            } else {
                out.insert(out.end(), row + x, row + end);
                bytes = static_cast<std::size_t>(count);
            }
            // This padding matches the even byte count the decoder skips at the end of an absolute
            // run.
            if (bytes & 1) {
                out.push_back(0);
            }
        }
        x = end;
    }
}

} // namespace

std::vector<std::uint8_t> encoderle(std::span<const std::uint8_t> indices, int bitcount, int width,
                                    int rows) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() / 2 + 16);
    for (int y = 0; y < rows; ++y) {
        encoderow(out, indices.data() + static_cast<std::size_t>(y) * width, width, bitcount == 4);
        // No end-of-line follows the last row; end-of-bitmap comes straight after it.
        if (y + 1 < rows) {
            out.push_back(0);
            out.push_back(0);
        }
    }
    out.push_back(0);
    out.push_back(1);
    return out;
}
