#pragma once

#include <string>

namespace platform {

// A new file made from a mkstemp pattern ("...XXXXXX"), open for writing. Its descriptor is
// closed and the file removed when the object goes, unless it was kept (renamed into place).
class ttemporaryfile {
public:
    // fd() is negative, with errno set, when the file could not be made.
    explicit ttemporaryfile(std::string pattern);
    ~ttemporaryfile();
    ttemporaryfile(const ttemporaryfile&) = delete;
    ttemporaryfile& operator=(const ttemporaryfile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor now; false, with errno set, when the close failed.
    bool close();
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
};

} // namespace platform
