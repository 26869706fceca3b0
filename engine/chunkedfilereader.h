#pragma once

#include "platform/anonymousmapping.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads a file front to back for the BMP reader, straight into the caller's memory, and reports
// progress once per chunk: each time the bytes read reach a multiple of the chunk size, and when
// they reach the end. The size is taken when the file is opened; a file that grows later is read
// only that far, one that shrinks makes the read that runs out answer false.
class tchunkedfilereader {
public:
    using tprogress = std::function<void(std::int64_t position, std::int64_t total)>;

    tchunkedfilereader(const std::string& filename, std::size_t chunksize);
    ~tchunkedfilereader();
    tchunkedfilereader(const tchunkedfilereader&) = delete;
    tchunkedfilereader& operator=(const tchunkedfilereader&) = delete;

    // False when the file could not be opened or is not a regular file.
    bool valid() const { return fd_ >= 0; }
    std::int64_t size() const { return size_; }
    std::int64_t position() const { return position_; }

    // Reads exactly n bytes into `to`; false when the file ends first.
    bool read(void* to, std::size_t n);
    // Copies the next n bytes into the start of a pixel store through its descriptor (no copy
    // through this process's memory); false when the file ends first.
    bool readinto(platform::anonymousmapping& store, std::size_t n);
    // Skips n bytes; false when the file ends first.
    bool skip(std::uint64_t n);

    tprogress OnChunk;

private:
    // Moves the position to `target` (at most the size), reporting every chunk end passed.
    void advance(std::int64_t target);

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::int64_t chunksize_;
};
