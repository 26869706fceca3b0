/*
 * Implements the AND/OR outline stretch. The source is flattened to one colour value per pixel,
 * each target axis is cut into spans of source pixels, and every target pixel folds the colours of
 * its span together. A 24-bit target is written straight into its rows; any other depth goes
 * through a canvas pixel by pixel.
 */
#include "engine/outlinestretch.h"

#include "common/bitmapex.h"
#include "common/canvasex.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Source columns (or rows) [first[i], first[i + 1]) that target column i covers; at least one.
std::vector<int> spans(int source, int target) {
    // Start i is i * source / target, computed in 64 bits so the product cannot overflow int;
    // source 5 onto target 2 gives 0, 2, 5, so column 0 covers 0-1 and column 1 covers 2-4.
    std::vector<int> first(static_cast<std::size_t>(target) + 1);
    for (int i = 0; i <= target; ++i)
        first[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<std::int64_t>(i) * source / target);
    return first;
}

// Every pixel of the source as a colour value 0x00BBGGRR, rows from the top.
std::vector<std::uint32_t> colours(const tbitmapex& picture) {
    // Works on a copy so that expanding a run-length picture leaves the caller's source unchanged.
    tbitmapex plain(picture);
    // Run-length pictures cannot be read pixel by pixel: expand them first.
    if (plain.pixelformatkind() == kind4bitrle)
        plain.setpixelformat(kind4bit);
    else if (plain.pixelformatkind() == kind8bitrle)
        plain.setpixelformat(kind8bit);
    const tinternaldib& record = plain.record();
    const int width = record.width();
    const int height = record.height();
    std::vector<std::uint32_t> result(static_cast<std::size_t>(width) * height);
    std::vector<std::uint32_t> table;
    // At 8 bits or fewer each pixel is an index into a table of 1 << bitcount palette entries (16
    // for 4-bit); deeper pixels are used as they are.
    if (record.bitcount() <= 8) {
        for (int i = 0; i < (1 << record.bitcount()); ++i)
            table.push_back(record.paletteentry(i));
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = record.pixel(x, y);
            result[static_cast<std::size_t>(y) * width + x] = table.empty() ? value : table[value];
        }
    }
    return result;
}

} // namespace

void outlinestretch(const tbitmapex& source, tbitmapex& target, bool keepdark) {
    const int sw = source.width();
    const int sh = source.height();
    const int tw = target.width();
    const int th = target.height();
    const std::vector<std::uint32_t> pixels = colours(source);
    const std::vector<int> columns = spans(sw, tw);
    const std::vector<int> rows = spans(sh, th);
    const bool direct = target.bitcount() == 24;
    tinternaldib* record = direct ? &target.writablerecord() : nullptr;
    std::optional<tcanvasex> canvas;
    if (!direct)
        canvas.emplace(target);
    for (int y = 0; y < th; ++y) {
        const int top = rows[static_cast<std::size_t>(y)];
        // A growing axis yields empty spans (source 2 onto 5 gives starts 0, 0, 0, 1, 1, 2), so
        // each span is widened to at least the one source pixel at its start.
        const int bottom = std::max(rows[static_cast<std::size_t>(y) + 1], top + 1);
        std::uint8_t* out = direct ? record->row(y) : nullptr;
        for (int x = 0; x < tw; ++x) {
            const int left = columns[static_cast<std::size_t>(x)];
            const int right = std::max(columns[static_cast<std::size_t>(x) + 1], left + 1);
            // Starts from the fold's identity, all bits set for AND and none for OR, so a single
            // covered pixel gives its own colour.
            std::uint32_t combined = keepdark ? 0xFFFFFFu : 0u;
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint32_t* line = pixels.data() + static_cast<std::size_t>(sy) * sw;
                for (int sx = left; sx < right; ++sx)
                    combined = keepdark ? combined & line[sx] : combined | line[sx];
            }
            if (direct) {
                // The row stores blue, green, red, so bits 16-23 of the 0x00BBGGRR value go first.
                out[3 * x + 0] = static_cast<std::uint8_t>(combined >> 16);
                out[3 * x + 1] = static_cast<std::uint8_t>(combined >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(combined);
            } else {
                canvas->setpixel(x, y, static_cast<std::int32_t>(combined));
            }
        }
    }
    // The direct row writes went through writablerecord, so changed() is called once after every
    // row is done.
    if (direct)
        target.changed();
}
