#pragma once

#include <string_view>

namespace platform {

// The single-instance lock of a program, named after its lower-cased executable name: a locked
// file in the per-user runtime folder. The kernel releases it when the process ends, however it
// ends, so a crashed instance never blocks the next start.
class tinstancelock {
public:
    explicit tinstancelock(std::string_view name);
    tinstancelock(const tinstancelock&) = delete;
    tinstancelock& operator=(const tinstancelock&) = delete;
    ~tinstancelock();

    // False when another process holds the lock: this instance must end.
    bool acquired() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace platform
