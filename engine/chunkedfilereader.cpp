/*
 * Reads a regular file forward by position with pread, in pieces that never cross a chunk
 * boundary, and reports progress through OnChunk each time the position reaches a chunk end or the
 * end of the file. Reading, copying into a mapping and skipping all move the same position through
 * advance, so progress counts skipped bytes too. Each refuses, before touching anything, a request
 * longer than what remains.
 */
#include "engine/chunkedfilereader.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

tchunkedfilereader::tchunkedfilereader(const std::string& filename, std::size_t chunksize)
    : chunksize_(static_cast<std::int64_t>(chunksize)) {
    fd_ = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // A path that opens but is not a regular file, such as a directory, is closed and treated as
    // unopened, so every later read and skip fails.
    if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0)
        size_ = status.st_size;
}

tchunkedfilereader::~tchunkedfilereader() {
    if (fd_ >= 0)
        ::close(fd_);
}

void tchunkedfilereader::advance(std::int64_t target) {
    while (position_ < target) {
        // Example with chunks of 100: from 250 to target 430 the position stops at 300 and 400,
        // calling OnChunk each time, then at 430 without a call.
        const std::int64_t chunkend = (position_ / chunksize_ + 1) * chunksize_;
        const std::int64_t next = std::min({chunkend, target, size_});
        position_ = next;
        if ((next == chunkend || next == size_) && OnChunk)
            OnChunk(position_, size_);
        // Stops at the end of the file even when the target lies beyond it.
        if (next == size_)
            break;
    }
}

bool tchunkedfilereader::read(void* to, std::size_t n) {
    if (fd_ < 0 || static_cast<std::uint64_t>(size_ - position_) < n)
        return false;
    auto* at = static_cast<std::uint8_t*>(to);
    const std::int64_t end = position_ + static_cast<std::int64_t>(n);
    while (position_ < end) {
        // One call per chunk at most, so that progress follows the reading.
        const std::int64_t chunkend = (position_ / chunksize_ + 1) * chunksize_;
        const auto want = static_cast<std::size_t>(std::min(chunkend, end) - position_);
        const ssize_t got = ::pread(fd_, at, want, position_);
        // An interrupted call is retried for the same range with nothing advanced.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // the file shrank, or cannot be read
        at += got;
        advance(position_ + got);
    }
    return true;
}

bool tchunkedfilereader::readinto(platform::anonymousmapping& store, std::size_t n) {
    if (fd_ < 0 || static_cast<std::uint64_t>(size_ - position_) < n)
        return false;
    std::size_t done = 0;
    while (done < n) {
        const std::int64_t chunkend = (position_ / chunksize_ + 1) * chunksize_;
        const auto want = static_cast<std::size_t>(
            std::min(chunkend - position_, static_cast<std::int64_t>(n - done)));
        const std::size_t got = store.copyfromfile(fd_, position_, done, want);
        if (got == 0)
            return false; // the file shrank
        done += got;
        // Progress moves by the bytes actually copied, which may be fewer than asked; the loop
        // then continues from the new position.
        advance(position_ + static_cast<std::int64_t>(got));
    }
    return true;
}

bool tchunkedfilereader::skip(std::uint64_t n) {
    if (fd_ < 0 || static_cast<std::uint64_t>(size_ - position_) < n)
        return false;
    advance(position_ + static_cast<std::int64_t>(n));
    return true;
}
