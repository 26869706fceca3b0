/*
 * Creates a memory file, sizes it with ftruncate and maps it shared, then fills it either through
 * the mapping or through the descriptor. write and copyfromfile check ranges against the requested
 * size; copyfromfile moves bytes with sendfile and, when the kernel refuses that at the start,
 * copythroughbuffer reads blocks with pread and passes each to write. reset releases mapping and
 * descriptor for the destructor, move assignment and the constructor's failures.
 */
#include "platform/anonymousmapping.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace platform {

anonymousmapping::anonymousmapping(std::size_t size) {
    // mmap refuses a length of 0, so an empty mapping still maps one page; size() stays 0.
    const std::size_t length = size == 0 ? 1 : size;
    fd_ = memfd_create("panorel-pixels", MFD_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    }
    // Extending the memory file with ftruncate makes its new bytes read as zero, hence the
    // zero-filled start.
    if (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        const int error = errno;
        reset();
        throw std::system_error(error, std::generic_category(), "ftruncate");
    }
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) {
        const int error = errno;
        reset(); // the descriptor is closed when only the mapping of the view failed
        throw std::system_error(error, std::generic_category(), "mmap");
    }
    base_ = static_cast<std::uint8_t*>(base);
    // size_ bounds every range check while mapped_ keeps the length given to mmap, which munmap
    // needs; an empty block has 0 and 1.
    size_ = size;
    mapped_ = length;
}

namespace {

void checkrange(std::size_t size, std::size_t offset, std::size_t n) {
    // Written as n > size - offset so that offset + n cannot overflow; e.g. size 100, offset 90, n
    // 20 fails since 20 > 10.
    if (offset > size || n > size - offset)
        throw std::out_of_range("anonymousmapping: range outside the block");
}

} // namespace

std::size_t anonymousmapping::copythroughbuffer(int fd, std::int64_t position, std::size_t offset,
                                                std::size_t n) {
    // At most 1 MiB (1 << 20 bytes), less when n is smaller, whatever the copy's length.
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(n, 1 << 20));
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buffer.data(), std::min(buffer.size(), n - done),
                                    static_cast<off_t>(position + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "pread");
        // End of file: fewer than n bytes are answered.
        if (got == 0)
            break;
        write(offset + done, {buffer.data(), static_cast<std::size_t>(got)});
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void anonymousmapping::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    checkrange(size_, offset, bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A zero-byte pwrite would never finish the loop, so it counts as no space.
        if (wrote <= 0)
            throw std::system_error(wrote < 0 ? errno : ENOSPC, std::generic_category(), "pwrite");
        done += static_cast<std::size_t>(wrote);
    }
}

std::size_t anonymousmapping::copyfromfile(int fd, std::int64_t position, std::size_t offset,
                                           std::size_t n) {
    checkrange(size_, offset, n);
    // Checked after the range so that an offset past the end still throws when n is 0.
    if (n == 0)
        return 0;
    // sendfile writes at the descriptor's file offset: place it, then let the kernel move the
    // pages from the file's cache into this memory without passing through user space.
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw std::system_error(errno, std::generic_category(), "lseek");
    auto from = static_cast<off_t>(position);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t copied = ::sendfile(fd_, fd, &from, n - done);
        if (copied < 0 && errno == EINTR)
            continue;
        // Only a refusal before any byte moved falls back, restarting at the original position;
        // after partial progress the error is thrown.
        if (copied < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0)
            return copythroughbuffer(fd, position, offset, n);
        if (copied < 0)
            throw std::system_error(errno, std::generic_category(), "sendfile");
        if (copied == 0)
            break; // the file ends here
        done += static_cast<std::size_t>(copied);
    }
    return done;
}

anonymousmapping::~anonymousmapping() {
    reset();
}

anonymousmapping::anonymousmapping(anonymousmapping&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, 0)) {}

anonymousmapping& anonymousmapping::operator=(anonymousmapping&& other) noexcept {
    // Skipped for self-assignment, where reset would release the very mapping about to be taken.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void anonymousmapping::reset() noexcept {
    if (base_ != nullptr) {
        // munmap gets mapped_, so an empty block's one-byte mapping is released too.
        munmap(base_, mapped_);
        base_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    size_ = 0;
    mapped_ = 0;
}

} // namespace platform
