/*
 * Reads, checks, extracts and builds the ".qpk" package format. open() reads the four-byte count,
 * checks that the directory fits in the file and reads it whole. readpackagedirectory then
 * validates each name and computes each content offset, so entries_ holds only entries whose
 * content lies inside the file. extract() copies one entry with pread from that offset into a
 * temporary file beside the target and renames it into place. buildpackage writes the same layout:
 * count, directory, then contents. Failures return false or an empty optional, with the reason
 * stored only when an error string is given.
 */
#include "installer/package.h"

#include "platform/temporaryfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Least significant byte first; e.g. bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t littleendian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Inverse of littleendian32: 513 appends 01 02 00 00.
void appendlittleendian32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Always returns false, so callers can write "return fail(...)"; the text is kept only when the
// caller passed a place for it.
bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Must run right after the failing system call, before anything else can change errno.
bool failerrno(std::string* error, const std::string& what) {
    return fail(error, what + ": " + std::strerror(errno));
}

} // namespace

// The three-byte string_view puts the zero byte into the searched set; a plain literal would end
// before it. ".." is refused anywhere in the name, so "a..b" fails too; "." alone is refused; a
// 16-byte name passes.
bool validpackagename(std::string_view name) {
    return !name.empty() && name.size() <= packagenamelength &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name != ".";
}

std::optional<std::vector<tpackageentry>> readpackagedirectory(std::span<const std::uint8_t> head,
                                                               std::uint64_t filesize,
                                                               std::string* error) {
    if (head.size() < 4 || filesize < 4) {
        fail(error, "the package is shorter than its count");
        return std::nullopt;
    }
    // The count is widened to 64 bits before the multiplication, so even 20 × (2^32 − 1) cannot
    // overflow.
    const std::uint64_t count = littleendian32(head.data());
    // E.g. count 3 puts the first content at byte 4 + 60 = 64.
    const std::uint64_t contentstart = 4 + packagedirectoryentrysize * count;
    // Both limits are checked because head may hold fewer bytes than the file.
    if (contentstart > filesize || contentstart > head.size()) {
        fail(error, "the package's directory runs past the end of the file");
        return std::nullopt;
    }
    std::vector<tpackageentry> entries;
    entries.reserve(count);
    std::uint64_t offset = contentstart;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = head.data() + 4 + packagedirectoryentrysize * i;
        std::string_view field(reinterpret_cast<const char*>(record), packagenamelength);
        // A shorter name ends at its first zero byte. A 16-byte name has none, so find gives npos
        // and substr keeps all 16 bytes.
        std::string name(field.substr(0, field.find('\0')));
        if (!validpackagename(name)) {
            fail(error,
                 "the package holds an entry with a name that is not allowed: \"" + name + "\"");
            return std::nullopt;
        }
        const std::uint32_t size = littleendian32(record + packagenamelength);
        // Checked as size > filesize − offset, not offset + size > filesize, so it cannot
        // overflow. offset ≤ filesize holds here because contentstart and every earlier size were
        // checked. E.g. filesize 100, offset 64, size 40: 40 > 36, so it is refused.
        if (size > filesize - offset) {
            fail(error, "the content of \"" + name + "\" runs past the end of the package");
            return std::nullopt;
        }
        // Contents lie back to back: each offset is the previous offset plus the previous size.
        entries.push_back({std::move(name), size, offset});
        offset += size;
    }
    return entries;
}

tpackage::~tpackage() {
    if (fd_ >= 0)
        ::close(fd_);
}

// A reopen closes the earlier descriptor and drops its entries first, so entries_ never mixes two
// packages.
bool tpackage::open(const std::filesystem::path& filename, std::string* error) {
    if (fd_ >= 0)
        ::close(fd_);
    entries_.clear();
    // O_CLOEXEC keeps the descriptor out of programs started later.
    fd_ = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return failerrno(error, filename.string());
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return failerrno(error, filename.string());
    if (!S_ISREG(status.st_mode))
        return fail(error, filename.string() + " is not a file");
    const std::uint64_t filesize = static_cast<std::uint64_t>(status.st_size);
    std::uint8_t countbytes[4] = {};
    if (::pread(fd_, countbytes, 4, 0) != 4)
        return fail(error, "the package is shorter than its count");
    // The directory is read only once it is known to fit in the file.
    const std::uint64_t headsize = 4 + packagedirectoryentrysize * littleendian32(countbytes);
    if (headsize > filesize)
        return fail(error, "the package's directory runs past the end of the file");
    // headsize is at most filesize here, so the allocation is bounded by the file's real size.
    std::vector<std::uint8_t> head(headsize);
    // pread may return fewer bytes than asked, so reading resumes at done. A zero return means the
    // file ended before the size fstat reported.
    for (std::size_t done = 0; done < head.size();) {
        const ssize_t got =
            ::pread(fd_, head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (got <= 0)
            return got < 0 ? failerrno(error, filename.string())
                           : fail(error, "the package ended while its directory was read");
        done += static_cast<std::size_t>(got);
    }
    // Passes the real file size, so each content size is checked against the whole file and not
    // just the head.
    auto entries = readpackagedirectory(head, filesize, error);
    if (!entries)
        return false;
    entries_ = std::move(*entries);
    return true;
}

bool tpackage::extract(const tpackageentry& entry, const std::filesystem::path& target,
                       std::string* error) const {
    if (fd_ < 0)
        return fail(error, "no package is open");
    // A hidden name beside the target: ".<name>.kelvane-XXXXXX".
    std::string temporaryname(1, '.');
    temporaryname.append(target.filename().string()).append(".kelvane-XXXXXX");
    // The temporary is created in the target's own folder, so the later rename stays on one file
    // system, which POSIX rename requires.
    platform::ttemporaryfile temporary((target.parent_path() / temporaryname).string());
    if (temporary.fd() < 0)
        return failerrno(error, target.string());
    std::vector<char> buffer(1 << 16);
    std::uint64_t position = entry.offset;
    std::uint64_t left = entry.size;
    bool program = false;
    while (left > 0) {
        const std::size_t want =
            left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        const ssize_t got = ::pread(fd_, buffer.data(), want, static_cast<off_t>(position));
        if (got <= 0)
            return got < 0 ? failerrno(error, "package")
                           : fail(error, "the package ended inside \"" + entry.name + "\"");
        // Only the first chunk decides: ELF magic or "#!" marks a program. E.g. content starting
        // "#!/bin/sh" becomes 0755 and a PNG 0644. An entry of size 0 never enters the loop and
        // gets 0644.
        if (position == entry.offset)
            program = (got >= 4 && std::memcmp(buffer.data(),
                                               "\x7f"
                                               "ELF",
                                               4) == 0) ||
                      (got >= 2 && buffer[0] == '#' && buffer[1] == '!');
        // write may store fewer bytes than asked, so it repeats until the whole chunk is written.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(temporary.fd(), buffer.data() + written,
                                        static_cast<std::size_t>(got - written));
            if (put < 0)
                return failerrno(error, target.string());
            written += put;
        }
        position += static_cast<std::uint64_t>(got);
        left -= static_cast<std::uint64_t>(got);
    }
    // The mode is set explicitly, so the umask does not apply. The data is flushed before the
    // rename, so the target name never refers to partial content.
    if (::fchmod(temporary.fd(), program ? 0755 : 0644) != 0 || ::fsync(temporary.fd()) != 0)
        return failerrno(error, target.string());
    // rename replaces an existing target in one step.
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return failerrno(error, target.string());
    // keep() is reached only after a successful rename; every earlier return leaves the temporary
    // without it.
    temporary.keep();
    return true;
}

std::optional<std::string>
buildpackage(const std::vector<std::pair<std::string, std::string>>& files, std::string* error) {
    std::string bytes;
    appendlittleendian32(bytes, static_cast<std::uint32_t>(files.size()));
    for (const auto& [name, content] : files) {
        if (!validpackagename(name)) {
            fail(error, "\"" + name + "\" cannot be a package entry (1 to " +
                            std::to_string(packagenamelength) +
                            " bytes, no \"/\", \"\\\" or \"..\")");
            return std::nullopt;
        }
        if (content.size() > UINT32_MAX) {
            fail(error, "\"" + name + "\" is larger than a package entry may be");
            return std::nullopt;
        }
        // resize pads with zero bytes, e.g. "app" plus 13 zeros. A 16-byte name gets no
        // terminator, which matches what readpackagedirectory expects.
        std::string field = name;
        field.resize(packagenamelength, '\0');
        bytes += field;
        appendlittleendian32(bytes, static_cast<std::uint32_t>(content.size()));
    }
    // Contents follow in directory order, which is what lets the reader derive each offset from
    // the sizes before it.
    for (const auto& file : files)
        bytes += file.second;
    return bytes;
}
