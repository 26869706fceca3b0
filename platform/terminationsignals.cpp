#include "platform/terminationsignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {

namespace {

// The pipe's write end, for the handler. A signal handler reaches nothing but globals.
std::atomic<int> signalpipe{-1};

void onsignal(int number) {
    const int saved = errno;
    const int fd = signalpipe.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds enough to wake the loop; the byte may be dropped then.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

tterminationsignals::tterminationsignals(std::initializer_list<int> numbers) {
    if (numbers.size() > most)
        throw std::invalid_argument("tterminationsignals: too many numbers");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("tterminationsignals: no pipe");
    int expected = -1;
    if (!signalpipe.compare_exchange_strong(expected, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::logic_error("tterminationsignals: one instance at a time");
    }
    read_ = ends[0];
    write_ = ends[1];
    struct sigaction action = {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume, so the rest of the program never sees EINTR from this.
    action.sa_flags = SA_RESTART;
    for (int number : numbers) {
        if (::sigaction(number, &action, &previous_[count_]) == 0)
            signals_[count_++] = number;
    }
}

tterminationsignals::~tterminationsignals() {
    for (int i = 0; i < count_; ++i)
        ::sigaction(signals_[i], &previous_[i], nullptr);
    signalpipe.store(-1);
    ::close(read_);
    ::close(write_);
}

int tterminationsignals::take() {
    unsigned char byte = 0;
    return ::read(read_, &byte, 1) == 1 ? byte : 0;
}

} // namespace platform
