#include "common/dibreader.h"

#include "common/bitmaperror.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void fail(const char* why) {
    throw tbitmaperror(std::string("bitmap: ") + why);
}

bool knownheadersize(std::uint32_t size) {
    // 40 is the Windows 3 header; 52, 56, 108 and 124 begin with it and carry the channel masks
    // at bytes 40..51; whatever follows the masks is skipped.
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// What the header part of either reader found; pixel data is read afterwards.
struct tparsed {
    tbitmapinfoheader header;
    std::array<std::uint8_t, tinternaldib::colourtablesize> table{};
    std::array<std::uint32_t, 3> masks{}; // red, green, blue; only for bit fields
    std::int64_t datasize = 0;
};

// Reads the fields of a 40-byte (or longer) info header from its bytes (without the size).
tparsed parseinfoheader(std::uint32_t size, const std::uint8_t* p) {
    tparsed r;
    tbitmapinfoheader& h = r.header;
    h.size = 40;
    h.width = static_cast<std::int32_t>(get32(p + 0));
    h.height = static_cast<std::int32_t>(get32(p + 4));
    h.planes = get16(p + 8);
    h.bitcount = get16(p + 10);
    h.compression = get32(p + 12);
    h.sizeimage = get32(p + 16);
    h.xpelspermeter = static_cast<std::int32_t>(get32(p + 20));
    h.ypelspermeter = static_cast<std::int32_t>(get32(p + 24));
    h.clrused = get32(p + 28);
    h.clrimportant = get32(p + 32);
    if (size >= 52) {
        r.masks = {get32(p + 36), get32(p + 40), get32(p + 44)};
    }
    const int bc = h.bitcount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) {
        fail("unsupported bit count");
    }
    if (h.clrused == 0 && bc <= 8) {
        h.clrused = 1u << bc;
    }
    return r;
}

// Core (12-byte) header fields without the size: width, height, planes, bit count.
tparsed parsecoreheader(const std::uint8_t* p) {
    tparsed r;
    tbitmapinfoheader& h = r.header;
    h.size = 40;
    h.width = get16(p + 0);
    h.height = get16(p + 2);
    h.planes = get16(p + 4);
    h.bitcount = get16(p + 6);
    const int bc = h.bitcount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 24) {
        fail("unsupported bit count");
    }
    h.clrused = bc == 24 ? 0 : 1u << bc;
    return r;
}

// Checks size, bit count and compression before any pixel memory is made.
void checkdimensions(const tbitmapinfoheader& h) {
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) {
        fail("bad picture size");
    }
    const int bc = h.bitcount;
    const std::uint32_t c = h.compression;
    const bool fields = bc == 16 || bc == 32;
    if (fields ? (c != 0 && c != 3) : tinternaldib::kindof(bc, c) < 0) {
        fail("unsupported compression");
    }
    // Even a compressed picture must fit a record once its rows are expanded.
    const std::int64_t rows = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
    if (tinternaldib::rowbytes(tinternaldib::stridefor(h.width, fields ? 24 : bc), rows) < 0) {
        fail("picture too large");
    }
}

// The shift that brings a channel mask's top bits into one byte: halve while the mask is 256 or
// more, double while it is below 128.
int maskshift(std::uint32_t mask) {
    int s = 0;
    std::uint64_t m = mask;
    while (m >= 256) {
        m >>= 1;
        ++s;
    }
    while (m < 128) {
        m <<= 1;
        --s;
    }
    return s;
}

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask, int shift) {
    const std::uint32_t v = pixel & mask;
    return static_cast<std::uint8_t>(shift >= 0 ? v >> shift : v << -shift);
}

// Converts 16- and 32-bit rows to 24 bits while reading them one at a time.
tdibimage readfields(tparsed& p, const tdibread& readrow) {
    tbitmapinfoheader& h = p.header;
    const int bc = h.bitcount;
    if (h.compression == 0) {
        p.masks = bc == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                           : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    }
    if (p.masks[0] == 0 || p.masks[1] == 0 || p.masks[2] == 0) {
        fail("zero channel mask");
    }
    const std::int64_t width = h.width;
    const std::int64_t rows = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
    const std::int64_t sourcestride = (width * (bc / 8) + 3) & ~std::int64_t{3};
    const std::int64_t targetstride = (width * 3 + 3) & ~std::int64_t{3};
    if (tinternaldib::rowbytes(targetstride, rows) < 0) {
        fail("picture too large");
    }
    const int rs = maskshift(p.masks[0]);
    const int gs = maskshift(p.masks[1]);
    const int bs = maskshift(p.masks[2]);

    tdibimage image;
    image.datasize = targetstride * rows;
    image.store = platform::anonymousmapping(static_cast<std::size_t>(image.datasize));
    std::vector<std::uint8_t> source(static_cast<std::size_t>(sourcestride));
    for (std::int64_t y = 0; y < rows; ++y) {
        if (!readrow(source.data(), source.size())) {
            fail("pixel data cut short");
        }
        std::uint8_t* to = image.store.data() + y * targetstride;
        const std::uint8_t* from = source.data();
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t v;
            if (bc == 16) {
                v = get16(from);
                from += 2;
            } else {
                v = get32(from);
                from += 4;
            }
            to[0] = channel(v, p.masks[2], bs);
            to[1] = channel(v, p.masks[1], gs);
            to[2] = channel(v, p.masks[0], rs);
            to += 3;
        }
    }
    h.bitcount = 24;
    h.compression = 0;
    h.sizeimage = 0;
    image.header = h;
    image.table = p.table;
    return image;
}

// Reads the pixel data of 1-, 4-, 8- and 24-bit pictures as it is stored.
tdibimage readstored(tparsed& p, const tdibread& read, const tdibfill& fill) {
    const tbitmapinfoheader& h = p.header;
    std::int64_t size = p.datasize;
    if (size < 0) {
        fail("file size smaller than its headers");
    }
    if (h.compression == 0) {
        // The size field of the file can lie: the rows decide how much is read, and there must
        // be at least that much.
        const std::int64_t rows = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
        const std::int64_t need =
            tinternaldib::rowbytes(tinternaldib::stridefor(h.width, h.bitcount), rows);
        if (need < 0) {
            fail("picture too large");
        }
        if (size < need) {
            fail("pixel data smaller than the rows need");
        }
        size = need;
    } else if (size > tinternaldib::maxdatasize) {
        fail("picture too large");
    }
    tdibimage image;
    image.header = h;
    image.table = p.table;
    image.datasize = size;
    image.store = platform::anonymousmapping(static_cast<std::size_t>(size));
    const auto n = static_cast<std::size_t>(size);
    if (size > 0 && !(fill ? fill(image.store, n) : read(image.store.data(), n))) {
        fail("pixel data cut short");
    }
    return image;
}

tdibimage readpixels(tparsed& p, const tdibread& read, const tdibfill& fill = {}) {
    checkdimensions(p.header);
    if (p.header.bitcount == 16 || p.header.bitcount == 32) {
        return readfields(p, read);
    }
    return readstored(p, read, fill);
}

// Widens core-header colour triples (blue, green, red) to four-byte entries.
void widentriples(tparsed& p, const std::uint8_t* triples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        p.table[4 * i] = triples[3 * i];
        p.table[4 * i + 1] = triples[3 * i + 1];
        p.table[4 * i + 2] = triples[3 * i + 2];
        p.table[4 * i + 3] = 0;
    }
}

} // namespace

tdibimage readbmpfile(const tdibread& read, const tdibskip& skip, const tdibfill& fill,
                      std::int64_t streamsize) {
    std::uint8_t fileheader[14];
    if (!read(fileheader, sizeof fileheader)) {
        fail("not a BMP file");
    }
    if (get16(fileheader) != 0x4D42) {
        fail("not a BMP file");
    }
    // Older writers leave the file-size field 0; the real size stands in for it when known.
    const std::int64_t sizefield = get32(fileheader + 2);
    const std::int64_t filesize = sizefield == 0 && streamsize > 0 ? streamsize : sizefield;
    const std::int64_t pixeloffset = get32(fileheader + 10);
    std::int64_t position = 14; // bytes read or skipped so far
    std::uint8_t sizebytes[4];
    if (!read(sizebytes, 4)) {
        fail("header cut short");
    }
    const std::uint32_t headersize = get32(sizebytes);
    tparsed p;
    if (knownheadersize(headersize)) {
        std::uint8_t rest[124 - 4];
        if (!read(rest, headersize - 4)) {
            fail("header cut short");
        }
        p = parseinfoheader(headersize, rest);
        const std::uint64_t used = p.header.clrused;
        const std::uint64_t kept = std::min<std::uint64_t>(used, 256);
        if (p.header.compression == 3 && headersize == 40) {
            std::uint8_t masks[12];
            if (!read(masks, 12)) {
                fail("colour table cut short");
            }
            p.masks = {get32(masks), get32(masks + 4), get32(masks + 8)};
        }
        if (!read(p.table.data(), static_cast<std::size_t>(4 * kept)) ||
            (used > kept && !skip(4 * (used - kept)))) {
            fail("colour table cut short");
        }
        position += headersize + (p.header.compression == 3 && headersize == 40 ? 12 : 0) +
                    4 * static_cast<std::int64_t>(used);
        // The mask bytes of a 40-byte bit-fields header are not subtracted: what follows the
        // last row is never read anyway.
        p.datasize = filesize - 14 - headersize - 4 * static_cast<std::int64_t>(used);
        p.header.clrused = static_cast<std::uint32_t>(kept);
    } else if (headersize == 12) {
        std::uint8_t rest[8];
        if (!read(rest, sizeof rest)) {
            fail("header cut short");
        }
        p = parsecoreheader(rest);
        const std::size_t n = p.header.clrused;
        std::uint8_t triples[3 * 256];
        if (!read(triples, 3 * n)) {
            fail("colour table cut short");
        }
        widentriples(p, triples, n);
        position += 12 + 3 * static_cast<std::int64_t>(n);
        p.datasize = filesize - 14 - 12 - 3 * static_cast<std::int64_t>(n);
    } else {
        fail("unsupported header size");
    }
    // Pixels need not follow the colour table directly: a writer may leave a gap (or align the
    // rows to a larger boundary). The pixel-data offset is honoured when it points past the
    // table and inside the input; otherwise the pixels follow the table.
    if (streamsize >= 0 && pixeloffset > position && pixeloffset < streamsize) {
        if (!skip(static_cast<std::uint64_t>(pixeloffset - position))) {
            fail("pixel data cut short");
        }
        p.datasize = filesize - pixeloffset;
    }
    if (p.datasize < 0) {
        fail("file size smaller than its headers");
    }
    return readpixels(p, read, fill);
}

tdibimage readpackeddib(std::span<const std::uint8_t> block) {
    if (block.size() < 4) {
        fail("packed DIB too small");
    }
    const std::uint32_t headersize = get32(block.data());
    tparsed p;
    std::uint64_t length = 0; // header and colour table
    if (knownheadersize(headersize)) {
        if (block.size() < headersize) {
            fail("packed DIB too small");
        }
        p = parseinfoheader(headersize, block.data() + 4);
        const bool fields = p.header.compression == 3 && headersize == 40;
        const std::uint64_t used = p.header.clrused;
        length = headersize + (fields ? 12 : 0) + 4 * used;
        if (length > block.size()) {
            fail("packed DIB too small");
        }
        if (fields) {
            const std::uint8_t* m = block.data() + 40;
            p.masks = {get32(m), get32(m + 4), get32(m + 8)};
        }
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(used, 256));
        std::memcpy(p.table.data(), block.data() + headersize + (fields ? 12 : 0), 4 * kept);
        p.header.clrused = static_cast<std::uint32_t>(kept);
    } else if (headersize == 12) {
        if (block.size() < 12) {
            fail("packed DIB too small");
        }
        p = parsecoreheader(block.data() + 4);
        const std::size_t n = p.header.clrused;
        length = 12 + 3 * n;
        if (length > block.size()) {
            fail("packed DIB too small");
        }
        widentriples(p, block.data() + 12, n);
    } else {
        fail("unsupported header size");
    }
    p.datasize = static_cast<std::int64_t>(block.size() - length);
    std::size_t offset = static_cast<std::size_t>(length);
    const tdibread read = [&](void* to, std::size_t n) {
        if (n > block.size() - offset) {
            return false;
        }
        std::memcpy(to, block.data() + offset, n);
        offset += n;
        return true;
    };
    return readpixels(p, read);
}
