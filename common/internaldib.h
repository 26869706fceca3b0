#pragma once

#include "platform/anonymousmapping.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

// The 40-byte BITMAPINFOHEADER as the record holds it (little-endian on disk).
struct tbitmapinfoheader {
    std::int32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0; // positive: rows stored bottom-up; negative: top-down
    std::uint16_t planes = 1;
    std::uint16_t bitcount = 0;
    std::uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4 (3 bit fields only while reading)
    std::uint32_t sizeimage = 0;
    std::int32_t xpelspermeter = 0;
    std::int32_t ypelspermeter = 0;
    std::uint32_t clrused = 0;
    std::uint32_t clrimportant = 0;

    bool operator==(const tbitmapinfoheader&) const = default;
};

// A logical palette: the colour values (0x00BBGGRR) of its entries. The record builds one from its
// colour table on demand and caches it until the next change.
class tpalette {
public:
    explicit tpalette(std::vector<std::uint32_t> entries) : entries_(std::move(entries)) {}
    const std::vector<std::uint32_t>& entries() const { return entries_; }
    std::uint16_t version() const { return 0x300; }

private:
    std::vector<std::uint32_t> entries_;
};

// Pixel-format kinds, numbered as the system numbers them.
enum tpixelformatkind : int {
    kind1bit = 0,
    kind4bit = 1,
    kind4bitrle = 2,
    kind8bit = 3,
    kind8bitrle = 4,
    kind24bit = 5,
};

// The device-independent bitmap record: header, colour table and a pixel store that always lives
// in anonymous shared memory. Every failed check throws tbitmaperror and leaves the record as it
// was. Records are shared between bitmaps through std::shared_ptr (the reference count); use
// `clone` for a private copy.
class tinternaldib {
public:
    static constexpr std::size_t colourtablesize = 1036; // three masks + 256 entries
    static constexpr std::int64_t maxdatasize = 0x7FFFFFFF;

    // A 1 x 1 picture of 8 bits per pixel with two black colours.
    tinternaldib();
    tinternaldib(const tinternaldib&) = delete;
    tinternaldib& operator=(const tinternaldib&) = delete;
    tinternaldib(tinternaldib&&) noexcept = default;
    tinternaldib& operator=(tinternaldib&&) noexcept = default;

    // Replaces the pixel store with a zero-filled one. width > 0, height != 0 (its sign chooses
    // the row order), 0 <= coloursused <= 256, bitcount one of 1, 4, 8, 24.
    void allocate(int width, int height, int coloursused, int bitcount);
    // Frees the pixel store and the palette; the record may be allocated again.
    void release();

    // BMP file. A failed load throws and keeps the previous picture.
    void loadfromstream(std::istream& in);
    void loadfrombytes(std::span<const std::uint8_t> file);
    void savetostream(std::ostream& out) const;
    std::vector<std::uint8_t> savetobytes() const;

    // Packed DIB (header, colour table, pixels in one block), the clipboard form.
    void loadfrompackeddib(std::span<const std::uint8_t> block);
    std::vector<std::uint8_t> savetopackeddib() const;

    // Palette built from the first `colours used` entries; null when there are none.
    std::shared_ptr<const tpalette> makepalette() const;
    // The cached palette, made on first use.
    std::shared_ptr<const tpalette> palette();
    // Takes the palette's entries as the colour table and keeps the object as the cached palette;
    // null sets colours used to 0.
    void setpalette(std::shared_ptr<const tpalette> palette);

    // 0..5; throws for a bit count and compression that have no kind.
    int pixelformatkind() const;
    static int kindof(int bitcount, std::uint32_t compression); // -1 when none
    static int bitcountofkind(int kind);
    static std::uint32_t compressionofkind(int kind);

    void markchanged();
    bool changed() const { return changed_; }
    void clearchanged() { changed_ = false; }

    // Pixel access (uncompressed pictures, 0 <= x < width, 0 <= y < height, y = 0 the top row).
    std::uint32_t pixel(int x, int y) const;
    void setpixel(int x, int y, std::uint32_t value);

    int coloursused() const { return static_cast<int>(header_.clrused); }
    void setcoloursused(int n);
    std::uint32_t paletteentry(int index) const;
    void setpaletteentry(int index, std::int32_t colour);

    // A new record with the same header, colour table and a copy of the pixel store.
    std::unique_ptr<tinternaldib> clone() const;
    // Takes over another record's whole content (header, table, store); `other` becomes empty.
    void takeover(tinternaldib& other);

    int width() const { return width_; }
    int height() const { return height_; }
    int bitcount() const { return header_.bitcount; }
    bool bottomup() const { return header_.height > 0; }
    const tbitmapinfoheader& header() const { return header_; }
    // Row stride in bytes of an uncompressed picture.
    std::int64_t stride() const { return stridefor(width_, header_.bitcount); }
    static std::int64_t stridefor(std::int64_t width, int bitcount) {
        return ((width * bitcount + 31) / 32) * 4;
    }
    // stride x rows, or -1 when that exceeds maxdatasize.
    static std::int64_t rowbytes(std::int64_t stride, std::int64_t rows) {
        std::int64_t size = 0;
        if (__builtin_mul_overflow(stride, rows, &size) || size > maxdatasize) {
            return -1;
        }
        return size;
    }
    std::span<const std::uint8_t, colourtablesize> colourtable() const { return colourtable_; }
    std::span<std::uint8_t, colourtablesize> colourtable() { return colourtable_; }
    std::int64_t datasize() const { return datasize_; }
    std::uint8_t* pixels() const { return store_.data(); }
    std::span<std::uint8_t> data() const {
        return {store_.data(), static_cast<std::size_t>(datasize_)};
    }
    // Start of row y (0 = top) of an uncompressed picture.
    std::uint8_t* row(int y) const {
        const int stored = header_.height > 0 ? height_ - 1 - y : y;
        return store_.data() + static_cast<std::ptrdiff_t>(stored) * stride();
    }

    // Installs a finished picture: header (size 40), colour table and store. Used by the readers
    // and the pixel-format conversion; the record is marked changed.
    void install(const tbitmapinfoheader& header,
                 std::span<const std::uint8_t, colourtablesize> table,
                 platform::anonymousmapping store, std::int64_t datasize);

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::shared_ptr<const tpalette> palette_;
    std::int64_t datasize_ = 0;
    platform::anonymousmapping store_;
    tbitmapinfoheader header_;
    std::array<std::uint8_t, colourtablesize> colourtable_{};
    bool changed_ = false;
};
