#include "platform/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(std::string* error, std::string_view what, int code) {
    if (error)
        *error = std::string(what) + ": " + std::strerror(code);
    return false;
}

// Closes a descriptor and removes the temporary file unless it has been renamed into place.
class temporaryfile {
public:
    explicit temporaryfile(std::string path) : path_(std::move(path)) {}
    temporaryfile(const temporaryfile&) = delete;
    temporaryfile& operator=(const temporaryfile&) = delete;
    ~temporaryfile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    int& fd() { return fd_; }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

bool writefileatomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string* error) {
    std::string pattern = file.string() + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside " + file.string(), errno);
    temporaryfile temp(pattern);
    temp.fd() = fd;

    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat old {};
    mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, "cannot write " + temp.path(), errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(error, "cannot flush " + temp.path(), errno);
    int closed = ::close(fd);
    temp.fd() = -1;
    if (closed != 0)
        return fail(error, "cannot close " + temp.path(), errno);
    if (::rename(temp.path().c_str(), file.c_str()) != 0)
        return fail(error, "cannot rename " + temp.path() + " to " + file.string(), errno);
    temp.keep();

    // Make the rename itself durable.
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace platform
