#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class tmappedview;

// A named block of shared memory that several processes open by name: a file in the per-user
// runtime folder (see runtimedirectory), mapped shared. Every holder keeps a shared lock on the
// file; the holder whose close finds no other lock removes the file, so the block lives exactly
// as long as somebody holds it. A file that nobody holds any more (its holders crashed) is
// removed by the next open or create instead of being taken for a live block.
class tnamedmapping {
public:
    tnamedmapping() = default;
    tnamedmapping(tnamedmapping&& other) noexcept;
    tnamedmapping& operator=(tnamedmapping&& other) noexcept;
    tnamedmapping(const tnamedmapping&) = delete;
    tnamedmapping& operator=(const tnamedmapping&) = delete;
    ~tnamedmapping();

    // Creates the block with `size` bytes of zeros; when it exists already it is opened instead
    // (alreadyexisted() tells) and grown to `size` when smaller. Sizes of 0 are refused.
    static tnamedmapping create(std::string_view name, std::size_t size);
    // Opens an existing block; an invalid object when none exists.
    static tnamedmapping open(std::string_view name);

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    bool alreadyexisted() const { return existed_; }
    // The block's current size in bytes.
    std::size_t size() const;
    const std::string& name() const { return name_; }

    // Maps `length` bytes (0: the whole block) for reading or for reading and writing. A view
    // longer than the block is refused (an invalid view), never one that faults when touched.
    tmappedview map(bool writable, std::size_t length = 0) const;

    // Copies the block's bytes from `offset` into `into`; the count copied, short when the block
    // ends first. Unlike a view, this survives another holder shrinking the block meanwhile
    // (touching a view past the new end would raise SIGBUS).
    std::size_t read(std::size_t offset, std::span<std::uint8_t> into) const;

    // Gives up this holder's share; the last holder removes the block.
    void close();

private:
    tnamedmapping(int fd, std::string name, std::string path, bool existed)
        : fd_(fd), name_(std::move(name)), path_(std::move(path)), existed_(existed) {}

    int fd_ = -1;
    std::string name_;
    std::string path_;
    bool existed_ = false;
};

// One mapped view of a named block; unmapped when destroyed.
class tmappedview {
public:
    tmappedview() = default;
    tmappedview(tmappedview&& other) noexcept;
    tmappedview& operator=(tmappedview&& other) noexcept;
    tmappedview(const tmappedview&) = delete;
    tmappedview& operator=(const tmappedview&) = delete;
    ~tmappedview();

    bool valid() const { return data_ != nullptr; }
    explicit operator bool() const { return valid(); }
    std::span<std::uint8_t> bytes() const { return {data_, size_}; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    void unmap();

private:
    friend class tnamedmapping;
    tmappedview(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace platform
