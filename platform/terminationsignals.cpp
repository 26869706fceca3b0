#include "platform/terminationsignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {

namespace {

// The pipes' write ends, the count of signals that arrived and were taken, and the last
// signal, for the handler and the backstop. A signal handler reaches nothing but globals.
std::atomic<int> signalpipe{-1};
std::atomic<int> watchpipe{-1};
std::atomic<int> arrived{0};
std::atomic<int> taken{0};
std::atomic<int> lastsignal{0};

void onsignal(int number) {
    const int saved = errno;
    const int fd = signalpipe.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        lastsignal.store(number);
        arrived.fetch_add(1);
        // A full pipe already holds enough to wake the loop; the byte may be dropped then.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
        if (const int watch = watchpipe.load(); watch >= 0) [[maybe_unused]]
            const ssize_t woken = ::write(watch, &byte, 1);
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
    arrived.store(0);
    taken.store(0);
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
    if (watcher_.joinable()) {
        watchpipe.store(-1);
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(watchwrite_, &stop, 1);
        watcher_.join();
        ::close(watchread_);
        ::close(watchwrite_);
    }
    for (int i = 0; i < count_; ++i)
        ::sigaction(signals_[i], &previous_[i], nullptr);
    signalpipe.store(-1);
    ::close(read_);
    ::close(write_);
}

int tterminationsignals::take() {
    unsigned char byte = 0;
    if (::read(read_, &byte, 1) != 1)
        return 0;
    taken.fetch_add(1);
    return byte;
}

void tterminationsignals::backstop(std::chrono::milliseconds grace) {
    if (watcher_.joinable())
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("tterminationsignals: no pipe");
    watchread_ = ends[0];
    watchwrite_ = ends[1];
    ::fcntl(watchwrite_, F_SETFL, O_NONBLOCK);
    watcher_ = std::thread([this, grace] { watch(grace); });
    watchpipe.store(watchwrite_);
}

void tterminationsignals::watch(std::chrono::milliseconds grace) {
    pollfd wake{watchread_, POLLIN, 0};
    for (;;) {
        // Wait for a signal when none is pending; with a second one pending, wait at most the
        // grace for it to be taken.
        const bool pending = arrived.load() >= 2 && taken.load() < arrived.load();
        const int timeout = pending ? static_cast<int>(grace.count()) : -1;
        const auto start = std::chrono::steady_clock::now();
        const int ready = ::poll(&wake, 1, timeout);
        if (ready > 0) {
            unsigned char byte = 0;
            if (::read(watchread_, &byte, 1) == 1 && byte == 0)
                return;
        }
        if (!pending || ready < 0)
            continue;
        if (taken.load() >= 2 || std::chrono::steady_clock::now() - start < grace)
            continue;
        // The grace has passed and the second signal still waits: end at once.
        const int number = lastsignal.load();
        ::signal(number, SIG_DFL);
        ::kill(::getpid(), number);
        ::_exit(128 + number);
    }
}

} // namespace platform
