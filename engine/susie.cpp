/*
 * Drives the image plug-ins and turns their answers into bitmaps. decode asks each loaded plug-in
 * in turn through supports, calls GetPicture under guardedcall with progress relayed through
 * trelayscope, and hands the two blocks it gets to makepicturerecord. bitmapfileparts checks the
 * info and bits blocks against the header and builds a 14-byte BMP file header to go in front of
 * them. makebitmapfile joins the parts into one buffer, while makepicturerecord streams them
 * through tpartsreader into readbmpfile. refusal_ keeps the reason for the last failure.
 */
#include "engine/susie.h"

#include "common/bitmaperror.h"
#include "common/bitmapex.h"
#include "common/dibreader.h"
#include "engine/guardedcall.h"
#include "engine/pluginblock.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Reads in host byte order, which the interface header requires to be little-endian; memcpy allows
// unaligned offsets into the info block.
std::uint32_t readu32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint16_t readu16(const std::uint8_t* bytes) {
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Writes little-endian byte by byte, as the BMP file header stores its fields: 0x436 becomes 36 04
// 00 00.
void putu32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The parts of a BMP file image read front to back as one file.
class tpartsreader {
public:
    explicit tpartsreader(const tbitmapfileparts& parts)
        : parts_{std::span<const std::uint8_t>(parts.fileheader), parts.info, parts.bits} {}

    bool read(void* to, std::size_t n) {
        auto* at = static_cast<std::uint8_t*>(to);
        return take(n, [&](std::span<const std::uint8_t> piece) {
            std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        });
    }
    // Checks the count against what is left before narrowing it to size_t, so a 64-bit count
    // larger than the parts fails instead of wrapping.
    bool skip(std::uint64_t n) {
        return n <= remaining() && take(static_cast<std::size_t>(n), [](auto) {});
    }
    // Each fill starts at offset 0 of the mapping and writes the pieces at rising offsets, so
    // bytes spanning two parts land contiguously.
    bool fill(platform::anonymousmapping& store, std::size_t n) {
        std::size_t offset = 0;
        return take(n, [&](std::span<const std::uint8_t> piece) {
            store.write(offset, piece);
            offset += piece.size();
        });
    }

private:
    std::uint64_t remaining() const {
        std::uint64_t total = 0;
        for (std::size_t i = part_; i < parts_.size(); ++i)
            total += parts_[i].size();
        return total - offset_;
    }
    // Hands the next n bytes, piece by piece, to `use`; false (nothing taken) when fewer remain.
    template <typename F> bool take(std::size_t n, F use) {
        if (n > remaining())
            return false;
        while (n > 0) {
            const std::span<const std::uint8_t> part = parts_[part_];
            // Reading 20 bytes with 10 left in the file header gives a 10-byte piece from it, then
            // the first 10 bytes of the info part. An empty part gives a zero-length piece and is
            // stepped over by the check below.
            const std::size_t piece = std::min(n, part.size() - offset_);
            use(part.subspan(offset_, piece));
            offset_ += piece;
            n -= piece;
            if (offset_ == part.size()) {
                ++part_;
                offset_ = 0;
            }
        }
        return true;
    }

    std::array<std::span<const std::uint8_t>, 3> parts_;
    std::size_t part_ = 0;
    std::size_t offset_ = 0;
};

} // namespace

std::optional<tbitmapfileparts> bitmapfileparts(std::span<const std::uint8_t> info,
                                                std::span<const std::uint8_t> bits) {
    constexpr std::size_t headersize = 40;
    if (info.size() < headersize)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(readu32(info.data() + 4));
    const auto height = static_cast<std::int32_t>(readu32(info.data() + 8));
    const std::uint16_t bitcount = readu16(info.data() + 14);
    const std::uint32_t compression = readu32(info.data() + 16);
    std::uint64_t imagesize = readu32(info.data() + 20);
    // Only 1, 4 and 8 bits per pixel carry a colour table, always of the full 2, 16 or 256
    // entries; any other count has none. An 8-bit picture needs an info block of 40 + 1024 = 1064
    // bytes.
    const std::uint64_t colours = bitcount == 1 ? 2 : bitcount == 4 ? 16 : bitcount == 8 ? 256 : 0;
    const std::uint64_t infosize = headersize + 4 * colours;
    if (info.size() < infosize)
        return std::nullopt;
    // An uncompressed picture may leave its image size 0; the rows then say how much there is.
    if (imagesize == 0 && compression == 0 && width > 0) {
        // Rows are padded to whole 32-bit words: width 10 at 24 bits is 240 bits, (240 + 31) / 32
        // = 8 words, so 32 bytes a row.
        const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitcount + 31) / 32) * 4;
        // A negative height marks rows stored top row first; its magnitude is the row count.
        const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
        imagesize = stride * rows;
    }
    // Extra bytes in the bits block are left out of the parts; too few make the whole answer fail.
    if (imagesize > bits.size())
        return std::nullopt;
    const std::uint64_t offset = 14 + infosize;
    const std::uint64_t filesize = offset + imagesize;
    // Keeps the file size below 2^31, so the 32-bit header field written below never truncates it.
    if (filesize > 0x7FFFFFFF)
        return std::nullopt;
    tbitmapfileparts parts;
    parts.fileheader[0] = 'B';
    parts.fileheader[1] = 'M';
    putu32(parts.fileheader.data() + 2, static_cast<std::uint32_t>(filesize));
    // Bytes 2 to 5 hold the file size and 10 to 13 the pixel offset; 6 to 9 stay zero from the
    // value-initialised array.
    putu32(parts.fileheader.data() + 10, static_cast<std::uint32_t>(offset));
    // The spans point into the caller's blocks, which must outlive the parts.
    parts.info = info.first(static_cast<std::size_t>(infosize));
    parts.bits = bits.first(static_cast<std::size_t>(imagesize));
    return parts;
}

std::optional<std::vector<std::uint8_t>> makebitmapfile(std::span<const std::uint8_t> info,
                                                        std::span<const std::uint8_t> bits) {
    const std::optional<tbitmapfileparts> parts = bitmapfileparts(info, bits);
    if (!parts)
        return std::nullopt;
    std::vector<std::uint8_t> file;
    file.reserve(parts->fileheader.size() + parts->info.size() + parts->bits.size());
    file.insert(file.end(), parts->fileheader.begin(), parts->fileheader.end());
    file.insert(file.end(), parts->info.begin(), parts->info.end());
    file.insert(file.end(), parts->bits.begin(), parts->bits.end());
    return file;
}

std::unique_ptr<tinternaldib> makepicturerecord(std::span<const std::uint8_t> info,
                                                std::span<const std::uint8_t> bits) {
    const std::optional<tbitmapfileparts> parts = bitmapfileparts(info, bits);
    if (!parts)
        return nullptr;
    tpartsreader reader(*parts);
    // The length given to readbmpfile is the sum of the three parts, the same size as the file
    // makebitmapfile would build.
    tdibimage image = readbmpfile(
        [&](void* to, std::size_t n) { return reader.read(to, n); },
        [&](std::uint64_t n) { return reader.skip(n); },
        [&](platform::anonymousmapping& store, std::size_t n) { return reader.fill(store, n); },
        static_cast<std::int64_t>(parts->fileheader.size() + parts->info.size() +
                                  parts->bits.size()));
    auto record = std::make_unique<tinternaldib>();
    record->install(image.header, image.table, std::move(image.store), image.datasize);
    return record;
}

tsusie::tsusie() : tpluginhost(tpluginkind::image) {}

// Unknown codes, SUSIE_SUCCESS among them, fall to the numeric form: 0 gives "answer 0".
std::string answertext(int answer) {
    switch (answer) {
    case SUSIE_NOTIMPLEMENTED:
        return "not implemented";
    case SUSIE_ABORTED:
        return "aborted";
    case SUSIE_UNKNOWNFORMAT:
        return "not its format";
    case SUSIE_BROKENDATA:
        return "damaged or truncated data";
    case SUSIE_NOMEMORY:
        return "picture too large, or out of memory";
    case SUSIE_MEMORYERROR:
        return "memory error";
    case SUSIE_READERROR:
        return "read error";
    case SUSIE_INTERNALERROR:
        return "internal error";
    default:
        return "answer " + std::to_string(answer);
    }
}

bool tsusie::decode(std::span<const std::uint8_t> memory, tbitmapex* bitmap) {
    // Set before the early return, so a missing input also leaves this default reason; the text
    // also serves as the marker checked when a plug-in refuses.
    refusal_ = "no image plug-in takes it";
    if (!memory.data() || !bitmap)
        return false;
    // The relay lives for the whole loop, so progress from every plug-in tried reaches OnDecoding.
    trelayscope relay(*this);
    if (OnDecodeBegining)
        OnDecodeBegining(this);
    bool decoded = false;
    // Data in memory have no file name; every plug-in is asked with an empty one.
    const std::string filename;
    for (const tpluginrecord& plugin : plugins()) {
        bool faulted = false;
        if (!supports(plugin, filename, memory, faulted)) {
            // A plug-in that faults in IsSupported ends the search instead of the next plug-in
            // being tried.
            if (faulted) {
                refusal_ = plugin.path.filename().string() + ": faulted while looking at it";
                break;
            }
            continue;
        }
        tpluginblock info;
        tpluginblock bits;
        int answer = -1;
        tguardfault fault;
        const bool completed = guardedcall(
            [&] {
                answer = plugin.getpicture(
                    reinterpret_cast<const char*>(memory.data()),
                    static_cast<std::intptr_t>(memory.size()), SUSIE_INPUTMEMORY, info.receiver(),
                    bits.receiver(), progresscallback(), reinterpret_cast<std::intptr_t>(this));
            },
            &fault);
        // Called before the answer is used, so an exception raised by a progress handler
        // propagates out of decode right after the plug-in returns.
        relay.rethrow();
        const std::string name = plugin.path.filename().string();
        if (!completed) {
            reportfault(plugin, "GetPicture", fault.signal);
            refusal_ = name + ": faulted while decoding";
            break;
        }
        if (answer != SUSIE_SUCCESS) {
            // The first refusal of a plug-in that claimed the picture is the one told.
            if (refusal_ == "no image plug-in takes it")
                refusal_ = name + ": " + answertext(answer);
            // A plug-in that claimed the picture but refused it lets the next plug-in try.
            continue;
        }
        if (OnAssignBegining)
            OnAssignBegining(this);
        // The rows go from the plug-in's block straight into the record: one copy.
        try {
            std::unique_ptr<tinternaldib> record =
                makepicturerecord(info.content(), bits.content());
            if (record) {
                bitmap->takerecord(std::move(record));
                decoded = true;
                refusal_.clear();
            } else {
                refusal_ = name + ": its answer is shorter than its header says";
            }
        } catch (const tbitmaperror& e) {
            // Not a sound picture: the bitmap keeps what it had.
            refusal_ = name + ": its answer is not a sound picture (" + e.what() + ")";
        } catch (const std::bad_alloc&) {
            refusal_ = name + ": no memory for the picture";
        } catch (const std::system_error&) {
            // No memory for the pixels: likewise.
            refusal_ = name + ": no memory for the picture";
        }
        // Once a plug-in answers success, the search ends whether or not its answer became a
        // picture.
        break;
    }
    if (OnDecodeCompleted)
        OnDecodeCompleted(this);
    return decoded;
}
