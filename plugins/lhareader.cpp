/*
 * Reads LHA archives through libarchive. walk turns each header into a tentry and hands a regular
 * file's bytes to a tstreamvisitor in 64 KB pieces. walkwhole sits on walk and gathers each member
 * into one buffer for a tvisitor. The entry points open a reader on memory or a file and pick one
 * of the two. safename turns stored names into relative paths that stay below a target folder.
 */
#include "plugins/lhareader.h"

#include "plugins/membername.h"
#include "plugins/utf8locale.h"

#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace lha {

namespace {

// Members are read whole into memory; larger ones are refused as damage rather than exhausting
// the memory on a forged size.
constexpr std::size_t maxmember = std::size_t{1} << 31;

// Lets unique_ptr release a reader with archive_read_free.
struct tarchivefree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using tarchive = std::unique_ptr<archive, tarchivefree>;

// Answers a reader limited to the LHA format with names kept byte for byte for membername, or
// empty when libarchive makes none.
tarchive newreader() {
    tarchive a(archive_read_new());
    if (a) {
        archive_read_support_format_lha(a.get());
        spi::keeprawnames(a.get());
    }
    return a;
}

bool walk(archive* a, const tstreamvisitor& visit, std::string* error) {
    spi::tutf8locale utf8;
    // Builds the error text from what failed plus libarchive's detail when it has one, and answers
    // false for the caller to return.
    auto fail = [&](const char* what) {
        if (error) {
            const char* detail = archive_error_string(a);
            *error = std::string(what) + (detail ? std::string(": ") + detail : std::string());
        }
        return false;
    };
    for (;;) {
        archive_entry* item = nullptr;
        int status = archive_read_next_header(a, &item);
        if (status == ARCHIVE_EOF)
            return true;
        // ARCHIVE_OK and ARCHIVE_WARN go on; only the worse statuses, ARCHIVE_FAILED and
        // ARCHIVE_FATAL, end the walk as damage.
        if (status < ARCHIVE_WARN)
            return fail("damaged header");
        tentry entry;
        entry.name = spi::membername(a, item); // Shift_JIS names come out as UTF-8
        entry.mtime = archive_entry_mtime(item);
        entry.directory = archive_entry_filetype(item) == AE_IFDIR;
        entry.regular = archive_entry_filetype(item) == AE_IFREG;
        // A visitor that declines an entry stops the whole walk, which still answers true.
        if (!visit.begin(entry))
            return true;
        if (entry.regular) {
            // The buffer is reused for every read, so a visitor must copy whatever it keeps.
            std::uint8_t piece[65536];
            for (;;) {
                la_ssize_t n = archive_read_data(a, piece, sizeof piece);
                if (n == 0)
                    break;
                if (n < 0)
                    return fail("damaged data");
                if (!visit.data({piece, static_cast<std::size_t>(n)}))
                    return true;
            }
        }
        if (!visit.end(entry))
            return true;
    }
}

// The whole-member walk over the streaming one.
bool walkwhole(archive* a, const tvisitor& visit, std::string* error) {
    std::vector<std::uint8_t> data;
    bool toolarge = false;
    tstreamvisitor whole;
    whole.begin = [&](const tentry&) {
        data.clear();
        return true;
    };
    whole.data = [&](std::span<const std::uint8_t> piece) {
        // A member passing maxmember stops the walk; since walk answers true for a visitor's stop,
        // toolarge turns it into a failure with its own message.
        if (data.size() + piece.size() > maxmember) {
            toolarge = true;
            return false;
        }
        data.insert(data.end(), piece.begin(), piece.end());
        return true;
    };
    // data is cleared at each begin and only filled for regular files, so every other entry
    // reaches the visitor with empty bytes.
    whole.end = [&](const tentry& entry) { return visit(entry, data); };
    const bool read = walk(a, whole, error);
    if (toolarge) {
        if (error)
            *error = "member too large";
        return false;
    }
    return read;
}

} // namespace

bool readarchive(std::span<const std::uint8_t> bytes, const tvisitor& visit, std::string* error) {
    spi::tutf8locale utf8; // the reader takes its name conversion from the locale it is made in
    tarchive a = newreader();
    if (!a || archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        if (error)
            *error = "not an LHA archive";
        return false;
    }
    return walkwhole(a.get(), visit, error);
}

bool readarchive(const std::filesystem::path& file, const tvisitor& visit, std::string* error) {
    spi::tutf8locale utf8; // the reader takes its name conversion from the locale it is made in
    tarchive a = newreader();
    if (!a || archive_read_open_filename(a.get(), file.c_str(), 65536) != ARCHIVE_OK) {
        if (error)
            *error = "cannot open the archive as LHA";
        return false;
    }
    return walkwhole(a.get(), visit, error);
}

bool streamarchive(const std::filesystem::path& file, const tstreamvisitor& visit,
                   std::string* error) {
    spi::tutf8locale utf8;
    tarchive a = newreader();
    if (!a || archive_read_open_filename(a.get(), file.c_str(), 65536) != ARCHIVE_OK) {
        if (error)
            *error = "cannot open the archive as LHA";
        return false;
    }
    return walk(a.get(), visit, error);
}

// Splits on either separator and rejoins with "/", dropping empty and "." parts: "a\.\b//c" gives
// "a/b/c", while "../x", "/x", "C:x" and "./" give empty. Looping while at <= size also takes the
// part after the last separator.
std::string safename(std::string_view name) {
    std::string safe;
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find_first_of("/\\", at);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        // ".." climbs out; a drive letter ("C:") or a NUL makes the name mean another place.
        if (part == ".." || part.find('\0') != std::string_view::npos ||
            (part.size() >= 2 && part[1] == ':' && safe.empty()))
            return {};
        if (!safe.empty())
            safe += '/';
        safe += part;
    }
    return safe;
}

} // namespace lha
