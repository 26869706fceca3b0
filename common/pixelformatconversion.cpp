/*
 * Converts a picture record between pixel-format kinds. A 24-bit target is written straight from
 * the picture's colours. A palette target either keeps the source's palette and indices when they
 * already fit, or builds a new palette and maps each pixel to it. To build a palette, tquantizer
 * bins the colours into a 32×32×32 histogram and yields either the exact colours or a median-cut
 * palette; mapcolours turns colours into indices, which packrows or the RLE encoder then lays out,
 * while tstepper spreads the caller's progress calls over the rows mapped. The new header, colour
 * table and store are built apart and installed into the record only in the last step.
 */
#include "common/pixelformatconversion.h"

#include "common/bitmaperror.h"
#include "common/dibpixels.h"
#include "common/rlecodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace {

// The number of palette entries the target can index: 16 for a 4-bit kind, 256 for an 8-bit one.
int capacityofkind(int kind) {
    return 1 << tinternaldib::bitcountofkind(kind);
}

// Colours are packed with red in the low byte, green in the next and blue in bits 16 to 23; the
// top byte is ignored.
int r8(std::uint32_t c) {
    return c & 0xFF;
}
int g8(std::uint32_t c) {
    return (c >> 8) & 0xFF;
}
int b8(std::uint32_t c) {
    return (c >> 16) & 0xFF;
}
// The 15-bit histogram cell holds the top 5 bits of red, green and blue at bits 10, 5 and 0. For
// red 64, green 128, blue 255 it is 8 << 10 | 16 << 5 | 31 = 8735.
int bin15(std::uint32_t c) {
    return (r8(c) >> 3) << 10 | (g8(c) >> 3) << 5 | (b8(c) >> 3);
}

// One box of the median cut over the 15-bit histogram.
struct tbox {
    // After shrink these are the smallest and largest occupied cell coordinates on each axis, and
    // count is the number of pixels inside.
    std::array<int, 3> low{}, high{}; // inclusive 5-bit bounds per channel (r, g, b)
    std::uint64_t count = 0;
};

// Keeps a reference to the colours it was built from, so they must outlive it; the constructor
// fills a pixel count and per-channel sums for each of the 32768 cells, which every later query
// reads.
class tquantizer {
public:
    explicit tquantizer(const std::vector<std::uint32_t>& colours) : colours_(colours) {
        for (std::uint32_t c : colours) {
            const int b = bin15(c);
            counts_[b] += 1;
            sums_[b][0] += static_cast<std::uint64_t>(r8(c));
            sums_[b][1] += static_cast<std::uint64_t>(g8(c));
            sums_[b][2] += static_cast<std::uint64_t>(b8(c));
        }
    }

    // Up to `n` exact colours in the order first met; empty when the picture has more.
    std::vector<std::uint32_t> exactcolours(int n) const {
        std::vector<std::uint32_t> found;
        std::unordered_map<std::uint32_t, bool> seen;
        // A run of one colour is checked against the map only once. A colour is recorded at its
        // first sighting, and the first distinct colour past n ends the search with an empty
        // result.
        std::uint32_t last = ~0u;
        for (std::uint32_t c : colours_) {
            if (c == last) {
                continue;
            }
            last = c;
            if (seen.emplace(c, true).second) {
                if (static_cast<int>(found.size()) == n) {
                    return {};
                }
                found.push_back(c);
            }
        }
        return found;
    }

    std::vector<std::uint32_t> mediancut(int n) {
        std::vector<tbox> boxes;
        // The starting box covers the whole cube and is shrunk to the occupied cells; with no
        // colours no box is made, and the palette comes out empty.
        tbox all;
        all.high = {31, 31, 31};
        shrink(all);
        if (all.count > 0) {
            boxes.push_back(all);
        }
        // Each split adds one box, so the palette has at most n entries, and fewer once every box
        // is down to a single cell.
        while (static_cast<int>(boxes.size()) < n) {
            // Split the most populous box that still spans more than one histogram cell.
            int best = -1;
            for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
                const tbox& b = boxes[i];
                const bool splittable =
                    b.low[0] < b.high[0] || b.low[1] < b.high[1] || b.low[2] < b.high[2];
                // The comparison is strict, so of equally populous boxes the first one listed is
                // split.
                if (splittable && (best < 0 || b.count > boxes[best].count)) {
                    best = i;
                }
            }
            if (best < 0) {
                break;
            }
            tbox second;
            split(boxes[best], second);
            boxes.push_back(second);
        }
        std::vector<std::uint32_t> palette;
        for (const tbox& b : boxes) {
            // Each entry is its box's mean colour, which need not be a colour of the picture.
            palette.push_back(average(b));
        }
        return palette;
    }

private:
    // Visits every cell of the box, occupied or not, passing its coordinates and its 15-bit index.
    template <typename F> void forcells(const tbox& b, F f) const {
        for (int r = b.low[0]; r <= b.high[0]; ++r) {
            for (int g = b.low[1]; g <= b.high[1]; ++g) {
                for (int bl = b.low[2]; bl <= b.high[2]; ++bl) {
                    f(r, g, bl, r << 10 | g << 5 | bl);
                }
            }
        }
    }

    // Tightens a box to the cells that hold colours and counts them.
    void shrink(tbox& b) const {
        std::array<int, 3> low{31, 31, 31}, high{0, 0, 0};
        std::uint64_t count = 0;
        forcells(b, [&](int r, int g, int bl, int cell) {
            if (counts_[cell] == 0) {
                return;
            }
            count += counts_[cell];
            const int v[3] = {r, g, bl};
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], v[k]);
                high[k] = std::max(high[k], v[k]);
            }
        });
        b.count = count;
        // Only the starting box of an empty histogram can count zero; it then keeps its bounds.
        if (count > 0) {
            b.low = low;
            b.high = high;
        }
    }

    // Cuts a box at the median of its longest side.
    void split(tbox& b, tbox& second) const {
        // Picks the axis with the widest range; on a tie the earlier of red, green, blue is kept.
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            if (b.high[k] - b.low[k] > b.high[axis] - b.low[axis]) {
                axis = k;
            }
        }
        // Pixel counts per coordinate along the chosen axis.
        std::array<std::uint64_t, 32> slice{};
        forcells(b, [&](int r, int g, int bl, int cell) {
            const int v[3] = {r, g, bl};
            slice[v[axis]] += counts_[cell];
        });
        std::uint64_t acc = 0;
        // The cut is the first coordinate where the running count reaches half the box, stopping
        // at high - 1 so the upper half is never empty, while the lower half always holds the
        // occupied low slice. Example: slices 10, 0, 5, 0, 10 from red 2 to 6 (count 25) reach 15
        // at red 4, so the halves are 2..4 and 5..6, and the second shrinks to 6..6.
        int cut = b.low[axis];
        for (int v = b.low[axis]; v < b.high[axis]; ++v) {
            acc += slice[v];
            cut = v;
            if (acc * 2 >= b.count) {
                break;
            }
        }
        second = b;
        b.high[axis] = cut;
        second.low[axis] = cut + 1;
        shrink(b);
        shrink(second);
    }

    std::uint32_t average(const tbox& b) const {
        std::uint64_t n = 0, s[3] = {0, 0, 0};
        forcells(b, [&](int, int, int, int cell) {
            n += counts_[cell];
            for (int k = 0; k < 3; ++k) {
                s[k] += sums_[cell][k];
            }
        });
        if (n == 0) {
            return 0;
        }
        // Per-channel integer means of the summed 8-bit values, packed back in the red-low layout.
        return static_cast<std::uint32_t>(s[0] / n | (s[1] / n) << 8 | (s[2] / n) << 16);
    }

    const std::vector<std::uint32_t>& colours_;
    std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(32768, 0);
    std::vector<std::array<std::uint64_t, 3>> sums_ =
        std::vector<std::array<std::uint64_t, 3>>(32768, {0, 0, 0});
};

// Uses squared RGB distance to each entry. A tie keeps the lower index, and an empty palette
// yields 0; the start value 1 << 30 is above the largest possible distance, 3 × 255².
int nearest(const std::vector<std::uint32_t>& palette, std::uint32_t c) {
    int best = 0;
    int bestdistance = 1 << 30;
    for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
        const int dr = r8(c) - r8(palette[i]);
        const int dg = g8(c) - g8(palette[i]);
        const int db = b8(c) - b8(palette[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestdistance) {
            bestdistance = d;
            best = i;
        }
    }
    return best;
}

// Calls `step` exactly `total` times while `done` of `all` units of work are finished.
class tstepper {
public:
    // A missing step function sets the total to 0, so advance never calls it. An all of 0 becomes
    // 1; otherwise every call would fire on the first advance.
    tstepper(const std::function<void()>& step, int total, std::size_t all)
        : step_(step), total_(step ? total : 0), all_(all == 0 ? 1 : all) {}
    // Brings the call count up to floor(done × total / all). With 16 steps over 100 rows,
    // advance(7) makes 1 call (112 ≥ 100) and advance(13) a second (208 ≥ 200).
    void advance(std::size_t done) {
        while (called_ < total_ && static_cast<std::size_t>(called_ + 1) * all_ <=
                                       done * static_cast<std::size_t>(total_)) {
            ++called_;
            step_();
        }
    }
    void finish() { advance(all_); }

private:
    // A reference to the caller's function, so the stepper must not outlive it.
    const std::function<void()>& step_;
    int total_;
    std::size_t all_;
    int called_ = 0;
};

// Maps colours to palette indices: exact entries first, then the nearest entry, with a cache per
// 15-bit cell for the colours that are not in the palette.
std::vector<std::uint8_t> mapcolours(const std::vector<std::uint32_t>& colours,
                                     const std::vector<std::uint32_t>& palette, int width,
                                     tstepper& stepper) {
    // Filled from the last entry to the first so that, for a colour listed twice, the lower index
    // wins; the kept colour at index 0 therefore stays ahead of a median-cut entry equal to it.
    std::unordered_map<std::uint32_t, std::uint8_t> exact;
    for (int i = static_cast<int>(palette.size()) - 1; i >= 0; --i) {
        exact[palette[i]] = static_cast<std::uint8_t>(i);
    }
    // The nearest entry found for the first unlisted colour in a cell serves every later unlisted
    // colour of that cell; -1 marks a cell not yet looked up.
    std::vector<std::int16_t> cache(32768, -1);
    std::vector<std::uint8_t> out(colours.size());
    std::uint32_t last = ~0u;
    std::uint8_t lastindex = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = colours[i];
        if (c != last) {
            const auto found = exact.find(c);
            if (found != exact.end()) {
                lastindex = found->second;
            } else {
                std::int16_t& cell = cache[bin15(c)];
                if (cell < 0) {
                    cell = static_cast<std::int16_t>(nearest(palette, c));
                }
                lastindex = static_cast<std::uint8_t>(cell);
            }
            last = c;
        }
        out[i] = lastindex;
        // Progress is reported after each full row, counted in rows to match the stepper's all of
        // h.
        if (width > 0 && (i + 1) % static_cast<std::size_t>(width) == 0) {
            stepper.advance((i + 1) / static_cast<std::size_t>(width));
        }
    }
    return out;
}

std::vector<std::uint32_t> choosepalette(const std::vector<std::uint32_t>& colours, int capacity,
                                         std::uint32_t keep) {
    tquantizer q(colours);
    std::vector<std::uint32_t> palette = q.exactcolours(capacity);
    // Exact colours are used when they fit; a picture with no pixels gets a single black entry, so
    // the colour table is never empty.
    if (!palette.empty() || colours.empty()) {
        return palette.empty() ? std::vector<std::uint32_t>{0} : palette;
    }
    // The kept colour takes index 0 only when the picture holds it exactly; median cut then gets
    // one entry fewer, so the palette still fits the capacity.
    const bool haskeep = std::find(colours.begin(), colours.end(), keep) != colours.end();
    palette = q.mediancut(haskeep ? capacity - 1 : capacity);
    if (haskeep) {
        palette.insert(palette.begin(), keep);
    }
    return palette;
}

// Packs one index per pixel (top row first) into the target's rows.
platform::anonymousmapping packrows(const std::vector<std::uint8_t>& indices, int width, int height,
                                    int bitcount, bool bottomup, std::int64_t& datasize) {
    // Rows are padded to the stride. Index bits are ORed in, so packing relies on the new store
    // starting at zero.
    const std::int64_t stride = tinternaldib::stridefor(width, bitcount);
    datasize = stride * height;
    platform::anonymousmapping store(static_cast<std::size_t>(datasize));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* r = store.data() + (bottomup ? height - 1 - y : y) * stride;
        const std::uint8_t* in = indices.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = in[x];
            if (bitcount == 8) {
                r[x] = v;
            } else if (bitcount == 4) {
                // Even x fills the high nibble and odd x the low one: at x = 5 the value 0xA goes
                // into byte 2 as 0x0A.
                r[x >> 1] |= static_cast<std::uint8_t>((x & 1) ? v & 0x0F : (v & 0x0F) << 4);
            } else if (v & 1) {
                r[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    return store;
}

} // namespace

// Only reductions from 24 bits to a palette kind, and from 8 to 4 bits, report progress; the total
// is the target's palette size.
int conversionsteps(int fromkind, int tokind) {
    const bool to4 = tokind == kind4bit || tokind == kind4bitrle;
    const bool to8 = tokind == kind8bit || tokind == kind8bitrle;
    if (fromkind == kind24bit && (to4 || to8)) {
        return to4 ? 16 : 256;
    }
    if ((fromkind == kind8bit || fromkind == kind8bitrle) && to4) {
        return 16;
    }
    return 0;
}

void convertpixelformat(tinternaldib& record, int targetkind, std::uint8_t /*option*/,
                        const std::function<void()>& step, std::uint32_t colour) {
    // A kind outside 0..5 throws before anything is touched, and converting to the current kind
    // returns with no change and no step call.
    if (targetkind < 0 || targetkind > 5) {
        throw tbitmaperror("bitmap: unknown pixel-format kind");
    }
    const int from = record.pixelformatkind();
    if (from == targetkind) {
        return;
    }
    const int w = record.width();
    const int h = record.height();
    const int steps = conversionsteps(from, targetkind);
    // Progress is measured in rows, h in all.
    tstepper stepper(step, steps, static_cast<std::size_t>(h));

    // The new header starts as a copy of the old one, keeping the size and row direction; only the
    // format fields are reset.
    tbitmapinfoheader header = record.header();
    std::array<std::uint8_t, tinternaldib::colourtablesize> table{};
    platform::anonymousmapping store;
    std::int64_t datasize = 0;
    const int bits = tinternaldib::bitcountofkind(targetkind);
    header.bitcount = static_cast<std::uint16_t>(bits);
    header.compression = tinternaldib::compressionofkind(targetkind);
    header.sizeimage = 0;
    header.clrimportant = 0;

    if (targetkind == kind24bit) {
        const std::vector<std::uint32_t> colours = readcolours(record);
        const std::int64_t stride = tinternaldib::stridefor(w, 24);
        datasize = stride * h;
        if (datasize > tinternaldib::maxdatasize) {
            throw tbitmaperror("bitmap: picture too large");
        }
        store = platform::anonymousmapping(static_cast<std::size_t>(datasize));
        for (int y = 0; y < h; ++y) {
            // A positive header height means bottom-up rows, so top row y lands at h - 1 - y; each
            // pixel is written blue, green, red.
            std::uint8_t* r = store.data() + (header.height > 0 ? h - 1 - y : y) * stride;
            const std::uint32_t* in = colours.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x, r += 3) {
                r[0] = static_cast<std::uint8_t>(in[x] >> 16);
                r[1] = static_cast<std::uint8_t>(in[x] >> 8);
                r[2] = static_cast<std::uint8_t>(in[x]);
            }
        }
        header.clrused = 0;
    } else {
        const int capacity = capacityofkind(targetkind);
        std::vector<std::uint32_t> palette;
        std::vector<std::uint8_t> indices;
        bool mapped = false;
        // Only palette sources whose conversion reports no progress try to keep their indices. Any
        // index at or above the capacity, or more used colours than fit, sends them through
        // quantising instead.
        if (from != kind24bit && steps == 0) {
            // A palette picture whose indices all fit the target keeps palette and indices.
            indices = readindices(record);
            const int used = std::min(record.coloursused(), 256);
            if (used <= capacity && std::all_of(indices.begin(), indices.end(),
                                                [&](std::uint8_t v) { return v < capacity; })) {
                palette = colourtableentries(record);
                // A used count of zero still keeps one entry.
                palette.resize(static_cast<std::size_t>(std::max(used, 1)));
                mapped = true;
            }
        }
        if (!mapped) {
            const std::vector<std::uint32_t> colours = readcolours(record);
            palette = choosepalette(colours, capacity, colour & 0xFFFFFF);
            indices = mapcolours(colours, palette, w, stepper);
        }
        // Makes up any calls still due, for instance when the width is 0 and no row was ever
        // counted.
        stepper.finish();
        for (std::size_t i = 0; i < palette.size(); ++i) {
            // Table entries take 4 bytes each: blue, green, red and a zero fourth byte.
            table[4 * i] = static_cast<std::uint8_t>(palette[i] >> 16);
            table[4 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
            table[4 * i + 2] = static_cast<std::uint8_t>(palette[i]);
        }
        header.clrused = static_cast<std::uint32_t>(palette.size());
        if (targetkind == kind4bitrle || targetkind == kind8bitrle) {
            // RLE rows run bottom-up: the stream starts with the last row.
            std::vector<std::uint8_t> stored(indices.size());
            for (int y = 0; y < h; ++y) {
                std::memcpy(stored.data() + static_cast<std::size_t>(h - 1 - y) * w,
                            indices.data() + static_cast<std::size_t>(y) * w,
                            static_cast<std::size_t>(w));
            }
            const std::vector<std::uint8_t> stream = encoderle(stored, bits, w, h);
            datasize = static_cast<std::int64_t>(stream.size());
            store = platform::anonymousmapping(stream.size());
            std::memcpy(store.data(), stream.data(), stream.size());
            // The height is made positive, marking the picture bottom-up whatever the source's
            // direction.
            header.height = h;
            header.sizeimage = static_cast<std::uint32_t>(datasize);
        } else {
            // Uncompressed rows keep the source's direction.
            store = packrows(indices, w, h, bits, header.height > 0, datasize);
        }
    }
    // The record changes only here, so a throw anywhere above leaves it intact.
    record.install(header, table, std::move(store), datasize);
}
