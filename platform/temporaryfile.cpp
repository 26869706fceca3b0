/*
 * Wraps mkstemp, which fills the pattern's X's in path_ in place; the destructor closes any open
 * descriptor and removes a made file unless keep() was called.
 */
#include "platform/temporaryfile.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace platform {

ttemporaryfile::ttemporaryfile(std::string pattern)
    : path_(std::move(pattern)), fd_(::mkstemp(path_.data())), created_(fd_ >= 0) {}

ttemporaryfile::~ttemporaryfile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (created_ && !kept_)
        ::unlink(path_.c_str());
}

bool ttemporaryfile::close() {
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0;
}

} // namespace platform
