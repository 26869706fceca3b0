#include "plugins/lhaextractor.h"

#include "engine/unlha32abi.h"
#include "plugins/lhareader.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lha {

namespace {

class tfd {
public:
    explicit tfd(int fd = -1) : fd_(fd) {}
    ~tfd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    tfd(tfd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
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
    tfd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    std::size_t at = 0;
    while (current && at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string part(path.substr(at, end - at));
        at = end + 1;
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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool writemember(int folder, const std::string& leaf, std::span<const std::uint8_t> data,
                 std::int64_t mtime) {
    static std::atomic<unsigned> counter{0};
    std::string temporary =
        ".unlha-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    tfd file(::openat(folder, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return false;
    bool ok = writeall(file.get(), data);
    if (ok) {
        timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ::futimens(file.get(), times);
    }
    file = tfd();
    // rename replaces a file or a link of that name, never what a link points at.
    if (ok && ::renameat(folder, temporary.c_str(), folder, leaf.c_str()) == 0)
        return true;
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
}

} // namespace

int extractarchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   std::string& report) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archive, ec)) {
        report += "archive not found: " + archive.string() + "\n";
        return UNLHA_ERROR_ARCHIVE;
    }
    std::filesystem::create_directories(folder, ec);
    tfd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        report += "cannot open the folder: " + folder.string() + "\n";
        return UNLHA_ERROR_WRITE;
    }
    int result = UNLHA_SUCCESS;
    std::string error;
    bool whole = readarchive(
        archive,
        [&](const tentry& entry, std::span<const std::uint8_t> data) {
            std::string name = safename(entry.name);
            if (name.empty() || (!entry.regular && !entry.directory)) {
                report += "skipped: " + entry.name + "\n";
                if (name.empty())
                    result = UNLHA_ERROR_UNSAFEPATH;
                return true;
            }
            std::size_t slash = entry.directory ? name.size() : name.find_last_of('/');
            std::string folders =
                slash == std::string::npos ? std::string() : name.substr(0, slash);
            tfd target = openfolders(base.get(), folders);
            bool ok =
                target &&
                (entry.directory ||
                 writemember(target.get(), name.substr(slash == std::string::npos ? 0 : slash + 1),
                             data, entry.mtime));
            report += (ok ? "extracted: " : "failed: ") + name + "\n";
            if (!ok)
                result = UNLHA_ERROR_WRITE;
            return true;
        },
        &error);
    if (!whole) {
        report += "archive damaged: " + error + "\n";
        return UNLHA_ERROR_ARCHIVE;
    }
    return result;
}

} // namespace lha
