#include "platform/screensaversuspension.h"

#include "tests/platform/xserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// With a one-second timeout and no input, the saver starts unless the suspension holds.
TEST(screensaversuspension, TheSaverDoesNotStartWhileTheSuspensionLives) {
    setscreensavertimeout(1);
    {
        platform::tscreensaversuspension suspension;
        ASSERT_TRUE(suspension.active());
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(screensaveron());
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(screensaveron());
    setscreensavertimeout(0);
}
