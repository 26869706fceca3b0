/*
 * Extracts an LHA archive to disk through the streaming walk. begin creates the member's folders
 * and a temporary file beside its name. data checks the size, ratio and free-space limits before
 * writing each piece. end sets the time and renames the file into place. The lambdas share name,
 * current, currentfolder, result and stopped, and a limit sets stopped to halt the walk.
 */
#include "plugins/lhaextractor.h"

#include "engine/unlha32abi.h"
#include "plugins/lhareader.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lha {

namespace {

// Owns one descriptor and closes it on destruction; -1 stands for none and reads as false.
class tfd {
public:
    explicit tfd(int fd = -1) : fd_(fd) {}
    ~tfd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    tfd(tfd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping hands the old descriptor to the moved-from object, which closes it when destroyed;
    // openfolders relies on this to close each folder as it steps into the next.
    tfd& operator=(tfd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens (creating when missing) each folder of a relative safe path below base, refusing links.
tfd openfolders(int base, std::string_view path) {
    // Works on a duplicate of base so that replacing current never closes the caller's descriptor;
    // an empty path answers that duplicate.
    tfd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    std::size_t at = 0;
    while (current && at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string part(path.substr(at, end - at));
        at = end + 1;
        // An existing entry is accepted here; the O_DIRECTORY and O_NOFOLLOW open below then
        // refuses it unless it is a real folder rather than a link or file.
        if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return tfd();
        current = tfd(
            ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool writeall(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        // An interrupted write is retried; a write of zero bytes counts as failure, so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A member's file while it is written: a temporary name beside its own, renamed into place
// when complete, removed otherwise.
class tmemberfile {
public:
    tmemberfile(int folder, std::string leaf, std::int64_t mtime)
        : folder_(folder), leaf_(std::move(leaf)), mtime_(mtime) {
        // The process id plus a process-wide counter keeps temporary names apart across threads
        // and concurrent extractions; O_EXCL refuses any existing entry of that name.
        static std::atomic<unsigned> counter{0};
        temporary_ = ".unlha-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        file_ = tfd(::openat(folder, temporary_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    tmemberfile(const tmemberfile&) = delete;
    tmemberfile& operator=(const tmemberfile&) = delete;
    // Unless commit renamed the file, the temporary is closed and unlinked, so a failed or
    // abandoned member leaves nothing behind.
    ~tmemberfile() {
        if (file_ || !committed_) {
            file_ = tfd();
            ::unlinkat(folder_, temporary_.c_str(), 0);
        }
    }
    bool open() const { return static_cast<bool>(file_); }
    bool write(std::span<const std::uint8_t> data) { return file_ && writeall(file_.get(), data); }
    int fd() const { return file_.get(); }
    // rename replaces a file or a link of that name, never what a link points at.
    bool commit() {
        if (!file_)
            return false;
        timespec times[2] = {{static_cast<time_t>(mtime_), 0}, {static_cast<time_t>(mtime_), 0}};
        ::futimens(file_.get(), times);
        file_ = tfd();
        committed_ = ::renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) == 0;
        return committed_;
    }

private:
    int folder_;
    std::string leaf_;
    std::int64_t mtime_;
    std::string temporary_;
    tfd file_;
    bool committed_ = false;
};

// Free bytes on the file system of a descriptor, or the largest value when unknown.
std::uint64_t freebytes(int fd) {
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0)
        return UINT64_MAX;
    // f_bavail counts blocks free to unprivileged users in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000 bytes.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

} // namespace

int extractarchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   std::string& report, const tlimits& limits) {
    std::error_code ec;
    // The error_code overloads keep these calls from throwing; a folder that could not be created
    // shows up as the open below failing.
    if (!std::filesystem::is_regular_file(archive, ec)) {
        report += "archive not found: " + archive.string() + "\n";
        return UNLHA_ERROR_ARCHIVE;
    }
    const std::uint64_t archivesize = std::filesystem::file_size(archive, ec);
    std::filesystem::create_directories(folder, ec);
    tfd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        report += "cannot open the folder: " + folder.string() + "\n";
        return UNLHA_ERROR_WRITE;
    }
    int result = UNLHA_SUCCESS;
    std::string error, name, stopped;
    std::uint64_t written = 0;
    // The member being written and its folder, which must stay open while the file does.
    tfd currentfolder;
    std::unique_ptr<tmemberfile> current;
    tstreamvisitor visit;
    visit.begin = [&](const tentry& entry) {
        current.reset();
        name = safename(entry.name);
        // Links, devices and other kinds are skipped without changing result; only an unsafe name
        // sets UNLHA_ERROR_UNSAFEPATH, and the walk goes on either way.
        if (name.empty() || (!entry.regular && !entry.directory)) {
            report += "skipped: " + entry.name + "\n";
            if (name.empty())
                result = UNLHA_ERROR_UNSAFEPATH;
            return true;
        }
        // For a directory the whole name is folders to create; for a file, the part before the
        // last slash: "a/b/c.png" gives folders "a/b" and leaf "c.png", while "c.png" gives no
        // folders.
        std::size_t slash = entry.directory ? name.size() : name.find_last_of('/');
        std::string folders = slash == std::string::npos ? std::string() : name.substr(0, slash);
        tfd target = openfolders(base.get(), folders);
        bool ok = static_cast<bool>(target);
        if (ok && entry.regular) {
            current = std::make_unique<tmemberfile>(
                target.get(), name.substr(slash == std::string::npos ? 0 : slash + 1), entry.mtime);
            // tmemberfile borrows the folder descriptor, so it moves into currentfolder to stay
            // open while the file is written; a directory's target closes when this call returns.
            currentfolder = std::move(target);
            ok = current->open();
        }
        if (!ok) {
            report += "failed: " + name + "\n";
            result = UNLHA_ERROR_WRITE;
            current.reset();
        } else if (entry.directory) {
            report += "extracted: " + name + "\n";
        }
        return true;
    };
    visit.data = [&](std::span<const std::uint8_t> piece) {
        if (!current)
            return true; // a member that is skipped or failed: its bytes go nowhere
        written += piece.size();
        // written counts over every member before the write, so a limit stops the piece that would
        // cross it. With a 1 MB archive and ratio 1000, integer division trips once written
        // reaches 1001 MB, but only past ratiofloor.
        if (written > limits.total)
            stopped = "more than " + std::to_string(limits.total >> 20) + " MB would be written";
        else if (written > limits.ratiofloor && archivesize > 0 &&
                 written / archivesize > limits.ratio)
            stopped =
                "the archive expands more than " + std::to_string(limits.ratio) + " times its size";
        else if (freebytes(current->fd()) < limits.freemargin + piece.size())
            stopped = "less than " + std::to_string(limits.freemargin >> 20) +
                      " MB would be left free on the disk";
        if (!stopped.empty())
            return false;
        // A failed write drops only this member; its later pieces are ignored and the walk
        // continues.
        if (!current->write(piece)) {
            report += "failed: " + name + "\n";
            result = UNLHA_ERROR_WRITE;
            current.reset();
        }
        return true;
    };
    visit.end = [&](const tentry&) {
        if (current) {
            const bool ok = current->commit();
            report += (ok ? "extracted: " : "failed: ") + name + "\n";
            if (!ok)
                result = UNLHA_ERROR_WRITE;
        }
        current.reset();
        return true;
    };
    // streamarchive answers true when the visitor stopped it, so a limit is recognised from
    // stopped, and it is reported ahead of damage.
    const bool whole = streamarchive(archive, visit, &error);
    current.reset(); // a member cut short leaves no partial file
    if (!stopped.empty()) {
        report += "stopped at " + name + ": " + stopped + "\n";
        return UNLHA_ERROR_WRITE;
    }
    if (!whole) {
        report += "archive damaged: " + error + "\n";
        return UNLHA_ERROR_ARCHIVE;
    }
    return result;
}

} // namespace lha
