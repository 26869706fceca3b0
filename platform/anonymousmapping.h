#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// A block of anonymous shared memory (memfd_create + mmap, MAP_SHARED, read and write), used for
// pixel memory so that large pictures never sit on the heap. The memory starts zero-filled. The
// mapping and its descriptor are released by the destructor; the object is movable, not copyable.
class anonymousmapping {
public:
    anonymousmapping() = default;
    // Creates a mapping of `size` bytes; throws std::system_error when the kernel refuses.
    // A size of 0 gives a valid, empty mapping.
    explicit anonymousmapping(std::size_t size);
    ~anonymousmapping();

    anonymousmapping(anonymousmapping&& other) noexcept;
    anonymousmapping& operator=(anonymousmapping&& other) noexcept;
    anonymousmapping(const anonymousmapping&) = delete;
    anonymousmapping& operator=(const anonymousmapping&) = delete;

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> bytes() const { return {base_, size_}; }
    // The memory file's descriptor, for callers that map the same memory again.
    int descriptor() const { return fd_; }
    bool valid() const { return base_ != nullptr; }

    // The next two fill the memory through its descriptor rather than through the mapping. On
    // fresh memory that is several times faster: the kernel takes whole pages without
    // zero-filling them first and without a page fault for each. Both throw std::out_of_range
    // for a range outside the block and std::system_error when the kernel refuses.

    // Copies `bytes` to `offset`.
    void write(std::size_t offset, std::span<const std::uint8_t> bytes);
    // Copies up to n bytes of the file `fd`, from its `position`, to `offset`; answers how many
    // were copied, fewer than n only where the file ends.
    std::size_t copyfromfile(int fd, std::int64_t position, std::size_t offset, std::size_t n);

private:
    void reset() noexcept;
    // copyfromfile for files the kernel cannot send from: read and written in blocks.
    std::size_t copythroughbuffer(int fd, std::int64_t position, std::size_t offset, std::size_t n);

    int fd_ = -1;
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

} // namespace platform
