#include "platform/namedmapping.h"

#include "platform/runtimedirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string mappingpath(std::string_view name) {
    if (name.empty())
        return {};
    std::filesystem::path folder = runtimedirectory();
    if (folder.empty())
        return {};
    return (folder / objectfilename("m.", name)).string();
}

// True while `fd` is still the file that `path` names; false once a last holder has removed it.
bool stilllinked(int fd, const std::string& path) {
    struct stat byfd {
    }, bypath{};
    if (::fstat(fd, &byfd) != 0 || ::stat(path.c_str(), &bypath) != 0)
        return false;
    return byfd.st_dev == bypath.st_dev && byfd.st_ino == bypath.st_ino;
}

enum class opened { ok, absent, retry };

// Takes a holder's share of an opened block file. A file that nobody holds belongs to crashed
// holders: it is removed and reported absent. A file removed by a closing last holder while we
// waited is reported as a retry.
opened takeshare(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(path.c_str());
        return opened::absent;
    }
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR)
            return opened::absent;
    }
    return stilllinked(fd, path) ? opened::ok : opened::retry;
}

std::string temporaryname(const std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return path + ".new" + std::to_string(random());
}

} // namespace

tnamedmapping tnamedmapping::open(std::string_view name) {
    const std::string path = mappingpath(name);
    if (path.empty())
        return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return {};
        switch (takeshare(fd, path)) {
        case opened::ok:
            return tnamedmapping(fd, std::string(name), path, true);
        case opened::absent:
            ::close(fd);
            return {};
        case opened::retry:
            ::close(fd);
            break;
        }
    }
    return {};
}

tnamedmapping tnamedmapping::create(std::string_view name, std::size_t size) {
    const std::string path = mappingpath(name);
    if (path.empty() || size == 0)
        return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tnamedmapping existing = open(name);
        if (existing) {
            if (existing.size() < size && ::ftruncate(existing.fd_, static_cast<off_t>(size)) != 0)
                return {};
            return existing;
        }
        // A new block is prepared under a temporary name, sized and locked, and only then linked
        // under its real name, so that no opener ever sees it half made or unheld.
        const std::string temporary = temporaryname(path);
        int fd =
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return {};
        bool ready = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::flock(fd, LOCK_SH) == 0;
        bool linked = ready && ::link(temporary.c_str(), path.c_str()) == 0;
        int linkerror = errno;
        ::unlink(temporary.c_str());
        if (linked)
            return tnamedmapping(fd, std::string(name), path, false);
        ::close(fd);
        if (!ready || linkerror != EEXIST)
            return {};
        // Somebody else created it meanwhile: open theirs.
    }
    return {};
}

tnamedmapping::tnamedmapping(tnamedmapping&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)), path_(std::move(other.path_)),
      existed_(other.existed_) {
    other.fd_ = -1;
}

tnamedmapping& tnamedmapping::operator=(tnamedmapping&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        existed_ = other.existed_;
        other.fd_ = -1;
    }
    return *this;
}

tnamedmapping::~tnamedmapping() {
    close();
}

std::size_t tnamedmapping::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<std::size_t>(st.st_size);
}

tmappedview tnamedmapping::map(bool writable, std::size_t length) const {
    const std::size_t available = size();
    if (fd_ < 0 || available == 0)
        return {};
    if (length == 0)
        length = available;
    if (length > available)
        return {};
    void* data = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (data == MAP_FAILED)
        return {};
    return tmappedview(static_cast<std::uint8_t*>(data), length);
}

std::size_t tnamedmapping::read(std::size_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    while (fd_ >= 0 && done < into.size()) {
        const ssize_t n =
            ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void tnamedmapping::close() {
    if (fd_ < 0)
        return;
    // Turning our shared lock into an exclusive one succeeds only when no other holder is left;
    // then the block is ours alone and goes away with us.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && stilllinked(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

tmappedview::tmappedview(tmappedview&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

tmappedview& tmappedview::operator=(tmappedview&& other) noexcept {
    if (this != &other) {
        unmap();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

tmappedview::~tmappedview() {
    unmap();
}

void tmappedview::unmap() {
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
