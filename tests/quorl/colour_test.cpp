#include "main.h"

#include <gtest/gtest.h>

struct colour_case {
    const char* value;
    bool parsed;
    int red, green, blue;
};

// atoi's white space, sign and digit rules, then the true value modulo 256.
static const colour_case colour_cases[] = {
    {"128,25,22", true, 128, 25, 22},
    {"128,25,22;", true, 128, 25, 22},
    {"1,2,3,4", true, 1, 2, 3},
    {"300,-1,7", true, 44, 255, 7},
    {"a,b,c", true, 0, 0, 0},
    {"12, 34, 56", true, 12, 34, 56},
    {" \t+12,\n-0,\v\f\r9x", true, 12, 0, 9},
    {"+-5,-+5,--5", true, 0, 0, 0},
    {"12abc,34", false, 0, 0, 0},
    {",,", true, 0, 0, 0},
    {"256,512,-256", true, 0, 0, 0},
    // Beyond any integer type: no overflow, still the true value modulo 256.
    {"99999999999999999999,4294967551,-257", true, 255, 255, 255},
    {"000000000000000000000000000000000000000000000000000000000000000000007,1,1", true, 7, 1, 1},
    {"10,20", false, 0, 0, 0},
    {"10", false, 0, 0, 0},
    {"", false, 0, 0, 0},
};

TEST(colour, parses_as_the_board_expects) {
    for (const colour_case& c : colour_cases) {
        colour got{1, 2, 3};
        ASSERT_EQ(parse_colour(c.value, &got), c.parsed) << '"' << c.value << '"';
        if (!c.parsed) continue;
        EXPECT_EQ(got.red, c.red) << '"' << c.value << '"';
        EXPECT_EQ(got.green, c.green) << '"' << c.value << '"';
        EXPECT_EQ(got.blue, c.blue) << '"' << c.value << '"';
    }
}
