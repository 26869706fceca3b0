#include "platform/anonymousmapping.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

anonymousmapping::anonymousmapping(std::size_t size) {
    // mmap refuses a length of 0, so an empty mapping still maps one page; size() stays 0.
    const std::size_t length = size == 0 ? 1 : size;
    fd_ = memfd_create("panorel-pixels", MFD_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    }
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
    size_ = size;
    mapped_ = length;
}

anonymousmapping::~anonymousmapping() {
    reset();
}

anonymousmapping::anonymousmapping(anonymousmapping&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, 0)) {}

anonymousmapping& anonymousmapping::operator=(anonymousmapping&& other) noexcept {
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
