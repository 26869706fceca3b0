#include "platform/terminationsignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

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
