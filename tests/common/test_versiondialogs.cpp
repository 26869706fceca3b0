/*
 * Checks that tversiondialogs builds its about-box lines from its fields in a fixed order. Blank
 * lines separate the groups, and a dash rule comes before the extra lines. The caption is made
 * from ApplicationTitlee.
 */
#include "common/versiondialogs.h"

#include <gtest/gtest.h>

TEST(tversiondialogs, TheBoxListsItsLinesAndLeavesOutAnEmptySecondAuthor) {
    tversiondialogs about;
    about.ApplicationTitle = "Vantora Orbel Surface";
    about.ApplicationTitlee = "Orbel Surface";
    about.VersionValue = "v1";
    about.BuildDateValue = "Build on today";
    about.uniquecodelines = 42;
    about.author = "the developers";
    about.lines = {"extra"};
    const std::vector<std::string> expected{"Vantora Orbel Surface",
                                            "v1",
                                            "",
                                            "Build on today",
                                            "42 Lines Unique Code.",
                                            "",
                                            "the developers",
                                            "",
                                            "----",
                                            "",
                                            "extra"};
    EXPECT_EQ(about.memolines(), expected);
    // A non-empty author2 adds one line right after author, at index 7, so the list grows by
    // exactly one.
    about.author2 = "and friends";
    EXPECT_EQ(about.memolines()[7], "and friends");
    EXPECT_EQ(about.memolines().size(), expected.size() + 1);
    // The caption follows ApplicationTitlee, not ApplicationTitle.
    about.ApplicationTitlee += " OrbelR";
    EXPECT_EQ(about.caption(), "About Orbel Surface OrbelR");
}
