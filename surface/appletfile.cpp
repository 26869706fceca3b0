/*
 * Reads a file named by another program through one descriptor. The descriptor is checked by
 * fstat, then read to its end or to the size fstat reported, whichever comes first; every failure
 * answers nothing with a reason.
 */
#include "surface/appletfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the read is over.
class tdescriptor {
public:
    explicit tdescriptor(int fd) : fd_(fd) {}
    tdescriptor(const tdescriptor&) = delete;
    tdescriptor& operator=(const tdescriptor&) = delete;
    // Runs on every return from readappletfile, so no path leaks the descriptor.
    ~tdescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Returns nullopt so that each failure is a single return statement.
std::nullopt_t fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readappletfile(std::string_view path, std::string* why) {
    const std::string name(path);
    if (name.empty())
        return fail(why, "no file is named");
    // O_NOFOLLOW fails on a symbolic link as the last part of the name, and O_NONBLOCK keeps the
    // open of a FIFO from waiting for a writer.
    tdescriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return fail(why, name + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return fail(why, name + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(why, name + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maxappletfile)
        return fail(why, name + " is larger than " + std::to_string(maxappletfile >> 20) + " MB");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // The file may have shrunk since fstat: what is there is read; it never grows the buffer.
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(why, name + ": " + std::strerror(errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}
