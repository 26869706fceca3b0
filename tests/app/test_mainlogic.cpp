// The arithmetic behind the main window's status texts: the countdown, the change test and the
// thinning of progress events; and the command-line switches.
#include "app/changeschedule.h"
#include "app/pathhandover.h"
#include "app/progressrule.h"

#include <gtest/gtest.h>

namespace {

struct tcountdowncase {
    tclocktime now;
    std::int32_t interval;
    bool blink;
    std::int32_t position;
    const char* text;
};

class countdowncases : public testing::TestWithParam<tcountdowncase> {};

TEST_P(countdowncases, PositionAndText) {
    const auto& c = GetParam();
    const tcountdown left = countdown(c.now, c.interval, c.blink);
    EXPECT_EQ(left.position, c.position);
    EXPECT_EQ(left.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    clock, countdowncases,
    testing::Values(tcountdowncase{{10, 59, 30}, 3600, false, 30, "Rest 00:30"},
                    tcountdowncase{{10, 59, 30}, 3600, true, 30, "Rest 00 30"},
                    tcountdowncase{{10, 5, 0}, 600, false, 300, "Rest 05:00"},
                    tcountdowncase{{9, 30, 0}, 7200, false, 1800, "Rest 30:00"},
                    // Hours appear, without a leading zero, once an hour or more is left.
                    tcountdowncase{{0, 0, 1}, 43200, false, 43199, "Rest 11:59:59"},
                    tcountdowncase{{12, 0, 0}, 43200, true, 43200, "Rest 12 00 00"},
                    // The last second of the day counts to midnight.
                    tcountdowncase{{23, 59, 59}, 3600, false, 1, "Rest 00:01"}));

TEST(changedue, TheFirstTickOfTheMinuteThatReachesAMultipleChanges) {
    EXPECT_FALSE(changedue({10, 59, 30}, 3600));
    EXPECT_TRUE(changedue({11, 0, 0}, 3600));
    EXPECT_TRUE(changedue({11, 0, 59}, 3600)); // a late first tick in that minute still counts
    EXPECT_FALSE(changedue({11, 1, 0}, 3600));
    EXPECT_TRUE(changedue({10, 10, 0}, 600));
    // With a 90-second interval the multiple 00:01:30 is seen only at the first tick of the
    // next minute, which lies less than a minute past it.
    EXPECT_FALSE(changedue({0, 1, 0}, 90));
    EXPECT_TRUE(changedue({0, 2, 0}, 90));
}

// Events at 1, 3, 8, 11 and 100 of 100 in one decode: 1 (the maximum was 0), 8 and 100 show.
TEST(progressrule, ThinningKeepsOnlyStepsOfMoreThanFourPoints) {
    std::int32_t position = 0, maximum = 0;
    std::vector<int> shown;
    for (int a : {1, 3, 8, 11, 100}) {
        if (progressshown(a, 100, position, maximum)) {
            position = a;
            maximum = 100;
            shown.push_back(progresspercent(position, maximum));
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 8, 100}));
    EXPECT_EQ(progresspercent(1, 3), 33);
    EXPECT_EQ(progresspercent(5, 0), 0);
    EXPECT_FALSE(progressshown(5, 0, 1, 10)); // a broken event is never shown
}

TEST(commandline, AutocloseInAnyCaseAndPathsMadeAbsolute) {
    EXPECT_TRUE(autocloserequested({"-AUTOCLOSE"}));
    EXPECT_TRUE(autocloserequested({"x", "/AutoClose"}));
    EXPECT_FALSE(autocloserequested({"-autoclosed", "autoclose"}));
    const auto paths = commandlinepaths({"/AUTOCLOSE", "/pictures/a.jpg", "/pictures/../b"});
    EXPECT_EQ(paths, (std::vector<std::string>{"/pictures/a.jpg", "/b"}));
}

} // namespace
