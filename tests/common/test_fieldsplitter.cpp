/*
 * Checks splitfield and splitfields, which cut a line at a separator with an empty result for any
 * missing or negative index and never more than 24 fields, and the text number helpers, which
 * accept a number only when the whole text is one.
 */
#include "common/fieldsplitter.h"
#include "common/textnumber.h"

#include <gtest/gtest.h>

namespace {

struct fieldcase {
    std::string_view line;
    char separator;
    int index;
    std::string_view expected;
};

TEST(fieldsplitter, cutsFieldsAsSpecified) {
    const fieldcase cases[] = {
        {"a,b,c", ',', 0, "a"},
        {"a,b,c", ',', 1, "b"},
        {"a,b,c", ',', 2, "c"},
        {"a,b,c", ',', 3, ""},
        {"whole line", ',', 0, "whole line"},
        {"whole line", ',', 1, ""},
        {",", ',', 0, ""},
        {",", ',', 1, ""},
        {"", ',', 0, ""},
        {"a,,c", ',', 1, ""},
        {"a,,c", ',', 2, "c"},
        {".jpg;.jpeg;.jpe", ';', 1, ".jpeg"},
        {".jpg;.jpeg;.jpe", ',', 0, ".jpg;.jpeg;.jpe"},
        {"a,b", ',', -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitfield(c.line, c.index, c.separator), c.expected)
            << "line \"" << c.line << "\" field " << c.index;
}

// Thirty fields are written, but index 23 is the last one seen and splitfields returns 24 pieces;
// an empty line still gives one empty field.
TEST(fieldsplitter, stopsAtTwentyFourFields) {
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(splitfield(line, 23), "23");
    EXPECT_EQ(splitfield(line, 24), "");
    auto fields = splitfields(line);
    ASSERT_EQ(fields.size(), 24u);
    EXPECT_EQ(fields.back(), "23");
    EXPECT_EQ(splitfields("").size(), 1u);
}

// parseinteger allows leading spaces and a sign but not trailing spaces, fractions or values
// outside 32 bits. parsereal allows spaces on both sides and exponents but refuses a decimal
// comma, nan and inf.
TEST(textnumber, parsesOnlyWholeNumbers) {
    EXPECT_EQ(parseinteger("12"), 12);
    EXPECT_EQ(parseinteger("-7"), -7);
    EXPECT_EQ(parseinteger("+7"), 7);
    EXPECT_EQ(parseinteger("  5"), 5);
    EXPECT_EQ(parseinteger("-2147483648"), INT32_MIN);
    for (std::string_view bad : {"", "x", "12x", "1.5", "2147483648", "- 1", "5 "})
        EXPECT_FALSE(parseinteger(bad)) << bad;

    EXPECT_EQ(parsereal("1.5"), 1.5);
    EXPECT_EQ(parsereal(" -2 "), -2.0);
    EXPECT_EQ(parsereal("3e-4"), 3e-4);
    for (std::string_view bad : {"", "abc", "1,5", "nan", "inf", "1.5x"})
        EXPECT_FALSE(parsereal(bad)) << bad;
}

// Fifteen significant digits at most, with trailing zeros and the point dropped, so 30.0 prints as
// 30 and 1/3 stops after fifteen threes.
TEST(textnumber, formatsRealsShortestWithFifteenDigits) {
    EXPECT_EQ(formatreal(0.1), "0.1");
    EXPECT_EQ(formatreal(30), "30");
    EXPECT_EQ(formatreal(-1.25), "-1.25");
    EXPECT_EQ(formatreal(1.0 / 3.0), "0.333333333333333");
}

} // namespace
