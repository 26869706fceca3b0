#include "platform/terminationsignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void ownhandler(int) {}

} // namespace

TEST(terminationsignals, SignalsArriveAsTheirNumbersInOrder) {
    platform::tterminationsignals termination;
    EXPECT_EQ(termination.take(), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(termination.take(), SIGTERM);
    EXPECT_EQ(termination.take(), SIGHUP);
    EXPECT_EQ(termination.take(), SIGTERM);
    EXPECT_EQ(termination.take(), 0);
}

TEST(terminationsignals, ThePreviousHandlersComeBackAndOnlyOneInstanceLives) {
    struct sigaction own = {}, seen = {};
    own.sa_handler = ownhandler;
    sigemptyset(&own.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGHUP, &own, &before), 0);
    {
        platform::tterminationsignals termination;
        EXPECT_THROW(platform::tterminationsignals{}, std::logic_error);
        ::sigaction(SIGHUP, nullptr, &seen);
        EXPECT_NE(seen.sa_handler, ownhandler);
    }
    ::sigaction(SIGHUP, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, ownhandler);
    ::sigaction(SIGTERM, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, SIG_DFL);
    ::sigaction(SIGHUP, &before, nullptr);
    // A new instance may follow the old one.
    platform::tterminationsignals again;
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(again.take(), SIGHUP);
}

namespace {

// Runs `body` in a child that has a backstop of 300 ms, after telling the parent it is ready;
// then sends SIGTERM twice and answers how the child ended (its wait status), or -1 when it was
// still there after five seconds (and had to be killed).
int endedbytwosignals(void (*body)(platform::tterminationsignals&)) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        platform::tterminationsignals termination;
        termination.backstop(std::chrono::milliseconds(300));
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
        body(termination);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    [[maybe_unused]] const ssize_t heard = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

} // namespace

// A second signal ends the program even while the thread that should take it is stuck (here
// in a read that never returns, as an open of a FIFO would be); a program that takes its
// signals is left to end itself.
TEST(terminationsignals, ASecondSignalEndsAProgramWhoseLoopIsStuck) {
    const int stuck = endedbytwosignals([](platform::tterminationsignals&) {
        int never[2];
        if (::pipe(never) == 0) {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(never[0], &byte, 1);
        }
    });
    ASSERT_NE(stuck, -1) << "the stuck child outlived two signals";
    EXPECT_TRUE(WIFSIGNALED(stuck) && WTERMSIG(stuck) == SIGTERM) << stuck;

    const int taking = endedbytwosignals([](platform::tterminationsignals& termination) {
        int seen = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            if (termination.take() != 0)
                ++seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::_exit(seen);
    });
    EXPECT_TRUE(WIFEXITED(taking) && WEXITSTATUS(taking) == 2) << taking;
}
