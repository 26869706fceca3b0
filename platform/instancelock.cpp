#include "platform/instancelock.h"

#include "platform/asciicase.h"

#include "platform/runtimedirectory.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

tinstancelock::tinstancelock(std::string_view name) {
    std::string lowered = asciilower(name);
    std::filesystem::path folder = runtimedirectory();
    if (folder.empty() || lowered.empty())
        return;
    // The lock file stays behind when released: removing it could let two starters lock two
    // different files of the same name.
    const std::string path = (folder / objectfilename("l.", lowered)).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

tinstancelock::~tinstancelock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace platform
