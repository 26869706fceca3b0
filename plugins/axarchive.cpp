// The archive plug-in: lists and extracts the members of ZIP, LZH and tar archives (tar also
// compressed with gzip, bzip2, xz, lzma, lzip, zstd or compress) through libarchive, in memory
// only: nothing is ever written to disk.
//
// A member's position is the byte offset of its header in the archive, so that GetFile can start
// reading at the member itself when the host passes the archive's tail from there. A compressed
// tar has no member headers among its bytes; there the position is the member's ordinal number,
// and the plug-in keeps a copy of the last compressed archive it listed, so that GetFile can
// recognise the tail it is given as part of that archive and find the member by its ordinal.

#include "plugins/membername.h"
#include "plugins/spisupport.h"
#include "plugins/utf8locale.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace {

constexpr std::string_view information[] = {
    "00AM", "ZIP, LZH and tar archive reader (libarchive)",
    "*.zip;*.lzh;*.lha;*.tar;*.tgz;*.tbz;*.tbz2;*.txz;*.tzst;*.gz;*.bz2;*.xz;*.zst", "Archive"};

// The largest member extracted into memory: the largest picture any of our decoders accepts,
// 2^27 pixels of 4 bytes, with room for headers and a palette. A larger member cannot be a
// picture we show, so it is refused before it is expanded (its size is known) or as soon as it
// passes this (a streamed member whose size comes only after its data).
constexpr std::uint64_t maxmember = spi::maxpixels * 4 + (std::uint64_t{1} << 20);

struct tarchivefree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using tarchive = std::unique_ptr<archive, tarchivefree>;

// A reader over bytes in memory. Filters (decompressors) are enabled only when asked, so that a
// member's tail is never taken for a compressed stream.
tarchive openreader(std::span<const std::uint8_t> data, bool filters) {
    tarchive a(archive_read_new());
    if (!a)
        return nullptr;
    // Only decompressors built into libarchive: the rest would start an outside program.
    if (filters) {
        archive_read_support_filter_gzip(a.get());
        archive_read_support_filter_bzip2(a.get());
        archive_read_support_filter_xz(a.get());
        archive_read_support_filter_lzma(a.get());
        archive_read_support_filter_lzip(a.get());
        archive_read_support_filter_zstd(a.get());
        archive_read_support_filter_compress(a.get());
    }
    archive_read_support_format_zip_streamable(a.get());
    archive_read_support_format_lha(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    spi::keeprawnames(a.get());
    if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
        return nullptr;
    return a;
}

bool iscompressed(archive* a) {
    return archive_filter_count(a) > 1 && archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE;
}

std::uint32_t readle32(std::span<const std::uint8_t> data, std::size_t offset) {
    if (offset + 4 > data.size())
        return 0;
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
           std::uint32_t{data[offset + 3]} << 24;
}

// The method text and check value, read from the member's own header where the format has them.
void describe(std::span<const std::uint8_t> archivebytes, std::uint64_t position, archive* a,
              susie_fileinfo& record) {
    auto setmethod = [&](std::string_view text) {
        std::memcpy(record.method, text.data(), std::min<std::size_t>(text.size(), 7));
    };
    if (iscompressed(a)) {
        switch (archive_filter_code(a, 0)) {
        case ARCHIVE_FILTER_GZIP:
            setmethod("tar.gz");
            break;
        case ARCHIVE_FILTER_BZIP2:
            setmethod("tar.bz2");
            break;
        case ARCHIVE_FILTER_XZ:
            setmethod("tar.xz");
            break;
        case ARCHIVE_FILTER_LZMA:
            setmethod("tar.lzm");
            break;
        case ARCHIVE_FILTER_LZIP:
            setmethod("tar.lz");
            break;
        case ARCHIVE_FILTER_ZSTD:
            setmethod("tar.zst");
            break;
        case ARCHIVE_FILTER_COMPRESS:
            setmethod("tar.Z");
            break;
        default:
            setmethod("tar.?");
            break;
        }
        return;
    }
    std::span<const std::uint8_t> at =
        position < archivebytes.size() ? archivebytes.subspan(static_cast<std::size_t>(position))
                                       : std::span<const std::uint8_t>();
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
        if (at.size() >= 30 && std::memcmp(at.data(), "PK\3\4", 4) == 0) {
            unsigned method = at[8] | at[9] << 8;
            setmethod(method == 0    ? "Store"
                      : method == 8  ? "Deflate"
                      : method == 12 ? "BZip2"
                      : method == 14 ? "LZMA"
                      : method == 93 ? "Zstd"
                      : method == 95 ? "XZ"
                                     : "ZIP");
            if (!(at[6] & 0x08))
                record.crc = readle32(at, 14);
        } else {
            setmethod("ZIP");
        }
        break;
    case ARCHIVE_FORMAT_LHA:
        if (at.size() >= 7 && at[2] == '-' && at[6] == '-')
            setmethod(std::string_view(reinterpret_cast<const char*>(at.data()) + 2, 5));
        else
            setmethod("LHA");
        break;
    default:
        setmethod("tar");
        break;
    }
}

// Walks the archive and makes one record per member that can be extracted alone.
int listmembers(std::span<const std::uint8_t> data, std::vector<susie_fileinfo>& records,
                bool& compressed) {
    spi::tutf8locale utf8;
    tarchive a = openreader(data, true);
    if (!a)
        return SUSIE_UNKNOWNFORMAT;
    compressed = false;
    std::uint64_t ordinal = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return ordinal == 0 ? SUSIE_UNKNOWNFORMAT : SUSIE_BROKENDATA;
        compressed = iscompressed(a.get());
        std::uint64_t index = ordinal++;
        std::uint64_t position =
            compressed ? index : static_cast<std::uint64_t>(archive_read_header_position(a.get()));
        if (archive_entry_filetype(entry) != AE_IFREG || position > 0xffffffffu ||
            position >= data.size())
            continue;
        // Names are handed on as UTF-8, Shift_JIS ones converted.
        const std::string fullname = spi::membername(a.get(), entry);
        std::string_view name = fullname;
        std::size_t slash = name.find_last_of('/');
        std::string_view directory =
            slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
        std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (file.empty() || file.size() >= sizeof susie_fileinfo{}.filename)
            continue;
        susie_fileinfo record{};
        record.position = static_cast<std::uint32_t>(position);
        std::uint64_t size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                                 ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                 : 0;
        record.filesize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xffffffffu));
        record.compsize = compressed ? record.filesize : 0;
        std::int64_t mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
        record.timestamp =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(mtime, INT32_MIN, INT32_MAX));
        // A directory part too long for its field is cut at a character boundary: it is only
        // shown, never used to find the member.
        std::size_t keep = std::min<std::size_t>(directory.size(), sizeof record.path - 1);
        while (keep > 0 && keep < directory.size() && (directory[keep] & 0xC0) == 0x80)
            --keep;
        directory.substr(0, keep).copy(record.path, keep);
        file.copy(record.filename, file.size());
        describe(data, position, a.get(), record);
        records.push_back(record);
    }
    // The bytes each member spans in an uncompressed archive: up to the next member's header.
    if (!compressed)
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::uint64_t end = i + 1 < records.size() ? records[i + 1].position : data.size();
            records[i].compsize = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(end - records[i].position, 0xffffffffu));
        }
    return SUSIE_SUCCESS;
}

// Reads the data of the entry the reader stands at.
int readmember(archive* a, archive_entry* entry, std::vector<std::uint8_t>& out,
               spi::tprogress& progress) {
    if (archive_entry_filetype(entry) != AE_IFREG)
        return SUSIE_BROKENDATA;
    std::int64_t expected = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (expected > 0 && static_cast<std::uint64_t>(expected) > maxmember)
        return SUSIE_NOMEMORY;
    if (expected > 0)
        out.reserve(static_cast<std::size_t>(expected));
    std::uint8_t piece[65536];
    for (;;) {
        la_ssize_t n = archive_read_data(a, piece, sizeof piece);
        if (n == 0)
            break;
        if (n < 0)
            return SUSIE_BROKENDATA;
        if (out.size() + static_cast<std::size_t>(n) > maxmember)
            return SUSIE_NOMEMORY;
        out.insert(out.end(), piece, piece + n);
        if (!progress.report(
                static_cast<std::int64_t>(out.size()),
                std::max<std::int64_t>(expected, static_cast<std::int64_t>(out.size()))))
            return SUSIE_ABORTED;
    }
    return SUSIE_SUCCESS;
}

// The last compressed archive listed (see the top of this file).
std::mutex remembermutex;
std::vector<std::uint8_t> remembered;

void remember(std::span<const std::uint8_t> data) {
    std::lock_guard lock(remembermutex);
    remembered.assign(data.begin(), data.end());
}

int extractordinal(std::span<const std::uint8_t> tail, std::vector<std::uint8_t>& out,
                   spi::tprogress& progress, bool& found) {
    std::lock_guard lock(remembermutex);
    found = false;
    if (tail.size() > remembered.size() || tail.empty() ||
        std::memcmp(remembered.data() + (remembered.size() - tail.size()), tail.data(),
                    tail.size()) != 0)
        return SUSIE_UNKNOWNFORMAT;
    std::uint64_t wanted = remembered.size() - tail.size();
    tarchive a = openreader(remembered, true);
    if (!a)
        return SUSIE_BROKENDATA;
    for (std::uint64_t ordinal = 0;; ++ordinal) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF || status < ARCHIVE_WARN || !iscompressed(a.get()))
            return SUSIE_BROKENDATA;
        if (ordinal == wanted) {
            found = true;
            return readmember(a.get(), entry, out, progress);
        }
    }
}

int extract(std::span<const std::uint8_t> tail, std::vector<std::uint8_t>& out,
            spi::tprogress& progress) {
    spi::tutf8locale utf8;
    bool found = false;
    int result = extractordinal(tail, out, progress, found);
    if (found)
        return result;
    tarchive a = openreader(tail, false);
    if (!a)
        return SUSIE_UNKNOWNFORMAT;
    archive_entry* entry = nullptr;
    if (archive_read_next_header(a.get(), &entry) < ARCHIVE_WARN)
        return SUSIE_BROKENDATA;
    return readmember(a.get(), entry, out, progress);
}

int getarchiveinfo(const char* buf, intptr_t len, unsigned int flag, susie_block* out) {
    spi::tinput input;
    if (int error = input.open(buf, len, flag))
        return error;
    std::vector<susie_fileinfo> records;
    bool compressed = false;
    if (int error = listmembers(input.bytes(), records, compressed))
        return error;
    if (compressed)
        remember(input.bytes());
    spi::tblock block = spi::makeblock((records.size() + 1) * sizeof(susie_fileinfo));
    if (!block)
        return SUSIE_NOMEMORY;
    std::uint8_t* bytes = susie_blockdata(block.get());
    if (!records.empty())
        std::memcpy(bytes, records.data(), records.size() * sizeof(susie_fileinfo));
    std::memset(bytes + records.size() * sizeof(susie_fileinfo), 0, sizeof(susie_fileinfo));
    *out = block.release();
    return SUSIE_SUCCESS;
}

} // namespace

extern "C" {

int GetPluginInfo(int number, char* buf, int buflen) {
    return spi::answerinfo(information, number, buf, buflen);
}

// Supported when the data begin with a compressed stream (whose archive shows only when it is
// listed) or when a reader finds a first member within the bytes the host guarantees.
int IsSupported(const char*, const void* data) {
    if (!data)
        return 0;
    static constexpr std::string_view compressed[] = {"\x1f\x8b",
                                                      "BZh",
                                                      {"\xfd"
                                                       "7zXZ\0",
                                                       6},
                                                      "\x28\xb5\x2f\xfd",
                                                      "LZIP",
                                                      "\x1f\x9d"};
    for (std::string_view magic : compressed)
        if (std::memcmp(data, magic.data(), magic.size()) == 0)
            return 1;
    try {
        spi::tutf8locale utf8;
        tarchive a = openreader({static_cast<const std::uint8_t*>(data), SUSIE_CHECKBYTES}, true);
        archive_entry* entry = nullptr;
        return a && archive_read_next_header(a.get(), &entry) >= ARCHIVE_WARN;
    } catch (...) {
        return 0;
    }
}

int GetArchiveInfo(const char* buf, intptr_t len, unsigned int flag, susie_block* records) {
    if (!records)
        return SUSIE_INTERNALERROR;
    *records = nullptr;
    try {
        return getarchiveinfo(buf, len, flag, records);
    } catch (const std::bad_alloc&) {
        return SUSIE_NOMEMORY;
    } catch (...) {
        return SUSIE_INTERNALERROR;
    }
}

int GetFile(const char* src, intptr_t len, char* dest, unsigned int flag, susie_progress progress,
            intptr_t data) {
    if ((flag & SUSIE_OUTPUTMASK) != SUSIE_OUTPUTMEMORY || !dest)
        return SUSIE_NOTIMPLEMENTED;
    auto* out = reinterpret_cast<susie_block*>(dest);
    *out = nullptr;
    try {
        spi::tinput input;
        if (int error = input.open(src, len, flag))
            return error;
        spi::tprogress relay(progress, data);
        std::vector<std::uint8_t> bytes;
        if (int error = extract(input.bytes(), bytes, relay))
            return error;
        spi::tblock block = spi::makeblock(bytes.size());
        if (!block)
            return SUSIE_NOMEMORY;
        if (!bytes.empty())
            std::memcpy(susie_blockdata(block.get()), bytes.data(), bytes.size());
        *out = block.release();
        return SUSIE_SUCCESS;
    } catch (const std::bad_alloc&) {
        return SUSIE_NOMEMORY;
    } catch (...) {
        return SUSIE_INTERNALERROR;
    }
}

int GetFileInfo(const char* buf, intptr_t len, const char* filename, unsigned int flag,
                susie_fileinfo* info) {
    if (!info || !filename)
        return SUSIE_INTERNALERROR;
    try {
        spi::tinput input;
        if (int error = input.open(buf, len, flag))
            return error;
        std::vector<susie_fileinfo> records;
        bool compressed = false;
        if (int error = listmembers(input.bytes(), records, compressed))
            return error;
        auto lower = [](std::string text) {
            for (char& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return text;
        };
        std::string wanted = lower(filename);
        for (const susie_fileinfo& record : records) {
            if (lower(std::string(record.path) + record.filename) == wanted) {
                *info = record;
                return SUSIE_SUCCESS;
            }
        }
        return SUSIE_BROKENDATA;
    } catch (const std::bad_alloc&) {
        return SUSIE_NOMEMORY;
    } catch (...) {
        return SUSIE_INTERNALERROR;
    }
}

} // extern "C"
