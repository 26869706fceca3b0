/*
 * Holds one device-independent bitmap: a header, a fixed-size colour table and a pixel store in an
 * anonymous mapping. Each path that builds a picture (allocate, the BMP and packed-DIB loaders,
 * clone and takeover) ends in install, which releases the old content, copies the header and
 * table, adopts the store and marks the record changed. Because install comes last, a check or a
 * reader that throws leaves the old picture in place. A palette object is built from the table on
 * demand and dropped by markchanged on each edit.
 */
#include "common/internaldib.h"

#include "common/bitmaperror.h"
#include "common/colortorgb.h"
#include "common/dibreader.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace {

// Every error path of the record goes through here, so each thrown tbitmaperror carries the
// bitmap: prefix.
[[noreturn]] void fail(const char* why) {
    throw tbitmaperror(std::string("bitmap: ") + why);
}

// Little-endian writers for the on-disk headers; put32 writes the low half first, so 0x12345678
// becomes bytes 78 56 34 12.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void writeinfoheader(std::uint8_t* p, const tbitmapinfoheader& h) {
    put32(p, 40);
    put32(p + 4, static_cast<std::uint32_t>(h.width));
    put32(p + 8, static_cast<std::uint32_t>(h.height));
    put16(p + 12, h.planes);
    put16(p + 14, h.bitcount);
    put32(p + 16, h.compression);
    put32(p + 20, h.sizeimage);
    put32(p + 24, static_cast<std::uint32_t>(h.xpelspermeter));
    put32(p + 28, static_cast<std::uint32_t>(h.ypelspermeter));
    put32(p + 32, h.clrused);
    put32(p + 36, h.clrimportant);
}

// Reads a 4-byte table entry or a 24-bit pixel stored blue, green, red as 0x00BBGGRR: bytes 10 20
// 30 give 0x00102030.
std::uint32_t entrycolour(const std::uint8_t* e) {
    return static_cast<std::uint32_t>(e[2]) | static_cast<std::uint32_t>(e[1]) << 8 |
           static_cast<std::uint32_t>(e[0]) << 16;
}

} // namespace

tinternaldib::tinternaldib() {
    allocate(1, 1, 2, 8);
}

void tinternaldib::allocate(int width, int height, int coloursused, int bitcount) {
    // Every check comes before any change. INT32_MIN is refused because its negation, used for the
    // row count, does not fit in an int32.
    if (width <= 0 || height == 0 || height == INT32_MIN || coloursused < 0 || coloursused > 256 ||
        (bitcount != 1 && bitcount != 4 && bitcount != 8 && bitcount != 24)) {
        fail("invalid picture size or format");
    }
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    // Example: width 3 at 24 bits gives a stride of ((72 + 31) / 32) x 4 = 12 bytes, so 5 rows
    // need 60; rowbytes answers -1 on overflow or above maxdatasize.
    const std::int64_t size = rowbytes(stridefor(width, bitcount), rows);
    if (size < 0) {
        fail("picture too large");
    }
    platform::anonymousmapping store(static_cast<std::size_t>(size));
    tbitmapinfoheader h;
    h.width = width;
    h.height = height;
    h.bitcount = static_cast<std::uint16_t>(bitcount);
    h.clrused = static_cast<std::uint32_t>(coloursused);
    const std::array<std::uint8_t, colourtablesize> cleared{};
    install(h, cleared, std::move(store), size);
}

void tinternaldib::release() {
    store_ = platform::anonymousmapping();
    datasize_ = 0;
    palette_.reset();
}

void tinternaldib::install(const tbitmapinfoheader& header,
                           std::span<const std::uint8_t, colourtablesize> table,
                           platform::anonymousmapping store, std::int64_t datasize) {
    // Releasing first drops the old store and cached palette before the new ones are taken; the
    // size field becomes 40 whatever the given header held.
    release();
    header_ = header;
    header_.size = 40;
    std::memcpy(colourtable_.data(), table.data(), colourtablesize);
    store_ = std::move(store);
    datasize_ = datasize;
    width_ = header_.width;
    // height_ is the row count whatever the row order; the sign stays in header_.height, where row
    // and bottomup read it.
    height_ = header_.height < 0 ? -header_.height : header_.height;
    markchanged();
}

void tinternaldib::takeover(tinternaldib& other) {
    // The store is moved, not copied; the release afterwards zeroes other's size and drops its
    // palette.
    install(other.header_, other.colourtable_, std::move(other.store_), other.datasize_);
    other.release();
}

void tinternaldib::loadfromstream(std::istream& in) {
    const tdibread read = [&](void* to, std::size_t n) {
        in.read(static_cast<char*>(to), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in.gcount()) == n;
    };
    const tdibskip skip = [&](std::uint64_t n) {
        // Skips by reading into a 4096-byte buffer chunk by chunk, so no seek is needed; any short
        // read stops it with false.
        char buffer[4096];
        while (n > 0) {
            const std::size_t chunk =
                n < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer;
            if (!read(buffer, chunk)) {
                return false;
            }
            n -= chunk;
        }
        return true;
    };
    // The input's size, when the stream can tell it: it lets the reader honour the pixel-data
    // offset and stand in for a file-size field of 0.
    std::int64_t streamsize = -1;
    const std::istream::pos_type start = in.tellg();
    // The size is measured from the current position to the end, and the position is then restored
    // for the reader.
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        streamsize = static_cast<std::int64_t>(in.tellg() - start);
        in.seekg(start);
    }
    // Clears any fail state left by a tellg or seekg that could not measure, so the reader starts
    // on a good stream.
    in.clear();
    tdibimage image = readbmpfile(read, skip, {}, streamsize);
    install(image.header, image.table, std::move(image.store), image.datasize);
}

void tinternaldib::loadfrombytes(std::span<const std::uint8_t> file) {
    std::size_t offset = 0;
    // offset never exceeds file.size(), so file.size() - offset cannot wrap and each callback
    // refuses a request longer than what remains.
    const tdibread read = [&](void* to, std::size_t n) {
        if (n > file.size() - offset) {
            return false;
        }
        std::memcpy(to, file.data() + offset, n);
        offset += n;
        return true;
    };
    const tdibskip skip = [&](std::uint64_t n) {
        if (n > file.size() - offset) {
            return false;
        }
        offset += static_cast<std::size_t>(n);
        return true;
    };
    const tdibfill fill = [&](platform::anonymousmapping& store, std::size_t n) {
        if (n > file.size() - offset) {
            return false;
        }
        store.write(0, file.subspan(offset, n));
        offset += n;
        return true;
    };
    tdibimage image = readbmpfile(read, skip, fill, static_cast<std::int64_t>(file.size()));
    install(image.header, image.table, std::move(image.store), image.datasize);
}

std::vector<std::uint8_t> tinternaldib::savetobytes() const {
    // The file is the 14-byte file header, the 40-byte info header, 4 bytes per used colour and
    // the pixels: with 2 colours the pixels start at 54 + 8 = 62.
    const std::size_t table = 4 * static_cast<std::size_t>(header_.clrused);
    const std::size_t offset = 54 + table;
    std::vector<std::uint8_t> file(offset + static_cast<std::size_t>(datasize_));
    std::uint8_t* p = file.data();
    put16(p, 0x4D42);
    put32(p + 2, static_cast<std::uint32_t>(file.size()));
    put32(p + 10, static_cast<std::uint32_t>(offset));
    writeinfoheader(p + 14, header_);
    std::memcpy(p + 54, colourtable_.data(), table);
    if (datasize_ > 0) {
        std::memcpy(p + offset, store_.data(), static_cast<std::size_t>(datasize_));
    }
    return file;
}

void tinternaldib::savetostream(std::ostream& out) const {
    const std::vector<std::uint8_t> file = savetobytes();
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
        fail("write failed");
    }
}

void tinternaldib::loadfrompackeddib(std::span<const std::uint8_t> block) {
    tdibimage image = readpackeddib(block);
    install(image.header, image.table, std::move(image.store), image.datasize);
}

std::vector<std::uint8_t> tinternaldib::savetopackeddib() const {
    // The same layout without the 14-byte file header, so the pixels follow at 40 + 4 x clrused.
    const std::size_t table = 4 * static_cast<std::size_t>(header_.clrused);
    std::vector<std::uint8_t> block(40 + table + static_cast<std::size_t>(datasize_));
    writeinfoheader(block.data(), header_);
    std::memcpy(block.data() + 40, colourtable_.data(), table);
    if (datasize_ > 0) {
        std::memcpy(block.data() + 40 + table, store_.data(), static_cast<std::size_t>(datasize_));
    }
    return block;
}

std::shared_ptr<const tpalette> tinternaldib::makepalette() const {
    if (header_.clrused == 0) {
        return nullptr;
    }
    std::vector<std::uint32_t> entries(header_.clrused);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = entrycolour(&colourtable_[4 * i]);
    }
    return std::make_shared<const tpalette>(std::move(entries));
}

std::shared_ptr<const tpalette> tinternaldib::palette() {
    // Built only when nothing is cached; markchanged drops the cache, so any edit since the last
    // call makes this one rebuild it.
    if (!palette_ && header_.clrused != 0) {
        palette_ = makepalette();
    }
    return palette_;
}

void tinternaldib::setpalette(std::shared_ptr<const tpalette> palette) {
    // Null only clears the colour count; the table bytes stay.
    if (!palette) {
        header_.clrused = 0;
        markchanged();
        return;
    }
    const auto& entries = palette->entries();
    if (entries.empty()) {
        fail("empty palette");
    }
    const std::size_t n = entries.size() < 256 ? entries.size() : 256;
    for (std::size_t i = 0; i < n; ++i) {
        setpaletteentry(static_cast<int>(i), static_cast<std::int32_t>(entries[i]));
    }
    header_.clrused = static_cast<std::uint32_t>(n);
    markchanged();
    // Assigned last because each setpaletteentry above and markchanged reset palette_; set
    // earlier, the given object would be dropped.
    palette_ = std::move(palette);
}

int tinternaldib::kindof(int bitcount, std::uint32_t compression) {
    switch (bitcount) {
    case 1:
        return kind1bit;
    case 4:
        // Only RLE4 (2) pairs with 4 bits and RLE8 (1) with 8; other pairs give -1, as does any
        // compression on 1 or 24 bits.
        return compression == 0 ? kind4bit : compression == 2 ? kind4bitrle : -1;
    case 8:
        return compression == 0 ? kind8bit : compression == 1 ? kind8bitrle : -1;
    case 24:
        return compression == 0 ? kind24bit : -1;
    default:
        return -1;
    }
}

int tinternaldib::bitcountofkind(int kind) {
    static constexpr int bits[] = {1, 4, 4, 8, 8, 24};
    return kind >= 0 && kind <= 5 ? bits[kind] : 0;
}

std::uint32_t tinternaldib::compressionofkind(int kind) {
    return kind == kind4bitrle ? 2 : kind == kind8bitrle ? 1 : 0;
}

int tinternaldib::pixelformatkind() const {
    const int kind = kindof(header_.bitcount, header_.compression);
    if (kind < 0) {
        fail("no pixel-format kind for this bit count and compression");
    }
    return kind;
}

void tinternaldib::markchanged() {
    palette_.reset();
    changed_ = true;
}

std::uint32_t tinternaldib::pixel(int x, int y) const {
    // Any compression is refused along with coordinates outside the picture.
    if (header_.compression != 0 || x < 0 || x >= width_ || y < 0 || y >= height_) {
        fail("pixel out of range or compressed");
    }
    const std::uint8_t* r = row(y);
    switch (header_.bitcount) {
    case 24:
        return entrycolour(r + 3 * static_cast<std::ptrdiff_t>(x));
    case 8:
        return r[x];
    case 4:
        // Two pixels per byte, the even one in the high nibble: x = 5 reads the low nibble of byte
        // 2.
        return (x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4;
    case 1:
        // Eight pixels per byte, leftmost in the top bit: x = 10 tests byte 1 with mask 0x20.
        return (r[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
    default:
        fail("unsupported bit count");
    }
}

void tinternaldib::setpixel(int x, int y, std::uint32_t value) {
    if (header_.compression != 0 || x < 0 || x >= width_ || y < 0 || y >= height_) {
        fail("pixel out of range or compressed");
    }
    std::uint8_t* r = row(y);
    switch (header_.bitcount) {
    case 24: {
        std::uint8_t* p = r + 3 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(value >> 16);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        p[2] = static_cast<std::uint8_t>(value);
        break;
    }
    case 8:
        r[x] = static_cast<std::uint8_t>(value);
        break;
    case 4: {
        std::uint8_t& b = r[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
                    : static_cast<std::uint8_t>((b & 0x0F) | (value & 0x0F) << 4);
        break;
    }
    case 1: {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        r[x >> 3] = value ? r[x >> 3] | mask : r[x >> 3] & static_cast<std::uint8_t>(~mask);
        break;
    }
    default:
        fail("unsupported bit count");
    }
    markchanged();
}

void tinternaldib::setcoloursused(int n) {
    // A 24-bit picture may have no colours; palette pictures need at least one.
    const int low = header_.bitcount == 24 ? 0 : 1;
    if (n < low || n > 256) {
        fail("colour count out of range");
    }
    // An unchanged count returns without marking the record changed or dropping the cached
    // palette.
    if (static_cast<std::uint32_t>(n) == header_.clrused) {
        return;
    }
    header_.clrused = static_cast<std::uint32_t>(n);
    header_.clrimportant = 0;
    markchanged();
}

std::uint32_t tinternaldib::paletteentry(int index) const {
    if (index < 0 || index > 255) {
        fail("palette index out of range");
    }
    return entrycolour(&colourtable_[4 * static_cast<std::size_t>(index)]);
}

void tinternaldib::setpaletteentry(int index, std::int32_t colour) {
    if (index < 0 || index > 255) {
        fail("palette index out of range");
    }
    // Bytes are written in the order entrycolour reads back: a colortorgb result of 0x00123456
    // gives bytes 12 34 56 00 and reads back as 0x00123456.
    const std::uint32_t rgb = colortorgb(colour);
    std::uint8_t* e = &colourtable_[4 * static_cast<std::size_t>(index)];
    e[0] = static_cast<std::uint8_t>(rgb >> 16);
    e[1] = static_cast<std::uint8_t>(rgb >> 8);
    e[2] = static_cast<std::uint8_t>(rgb);
    e[3] = 0;
    markchanged();
}

std::unique_ptr<tinternaldib> tinternaldib::clone() const {
    auto copy = std::make_unique<tinternaldib>();
    platform::anonymousmapping store(static_cast<std::size_t>(datasize_));
    if (datasize_ > 0) {
        std::memcpy(store.data(), store_.data(), static_cast<std::size_t>(datasize_));
    }
    copy->install(header_, colourtable_, std::move(store), datasize_);
    // Copied after install, which always sets changed_, so the copy keeps the source's flag.
    copy->changed_ = changed_;
    return copy;
}
