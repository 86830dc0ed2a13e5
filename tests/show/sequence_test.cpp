// Sequence files and the words of a command line that decide what a source is.
#include "pictures.h"
#include "sequence.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(show_sequence, steps_with_durations_attributes_comments_and_quotes) {
    std::vector<show_step> steps;
    std::string error;
    const char* text = "\xEF\xBB\xBF# burn-in\r\n"
                       "bars 2.5 REVERSE\r\n"
                       "\n"
                       "   # indented comment\n"
                       "0,0,255   10\n"
                       "grid ONLY_G   # trailing comment\n"
                       "\"my photo.png\" .5\n"
                       "/abs/frame.bin\n";
    ASSERT_TRUE(sequence_parse(text, "seqdir", &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].source, "bars");
    EXPECT_EQ(steps[0].seconds, 2.5);
    EXPECT_EQ(steps[0].attribute, 5);
    EXPECT_EQ(steps[0].line, 2u);
    EXPECT_EQ(steps[1].source, "0,0,255");
    EXPECT_EQ(steps[1].seconds, 10);
    EXPECT_EQ(steps[1].attribute, -1);
    EXPECT_EQ(steps[2].seconds, -1);
    EXPECT_EQ(steps[2].attribute, 2);
    // Files are found beside the sequence file; patterns and colours are not files.
    EXPECT_EQ(steps[3].source, (std::filesystem::path("seqdir") / "my photo.png").string());
    EXPECT_EQ(steps[3].seconds, 0.5);
    EXPECT_EQ(steps[4].source, "/abs/frame.bin");
    EXPECT_EQ(steps[4].line, 8u);
}

TEST(show_sequence, a_bad_line_is_named_by_its_number) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"bars\nbars x\n", "line 2: x is neither seconds nor an attribute name"},
        {"bars 1 reverse\n", "line 1: reverse is not an attribute name"},
        {"bars 1 REVERSE 3\n", "line 1: more than SOURCE [SECONDS] [ATTRIBUTE]: 3"},
        {"bars REVERSE 3\n", "line 1: nothing may follow the attribute: 3"},
        {"bars -1\n", "line 1: -1 is neither"},
        {"bars 1e3\n", "line 1: 1e3 is neither"},
        {"bars 1.2.3\n", "line 1: 1.2.3 is neither"},
        {"\n\n1,2\n", "line 3: colour 1,2: give three numbers 0 to 255"},
        {"256,0,0\n", "line 1: colour 256,0,0"},
        {"- 1\n", "line 1: a step shows"},
        {"\"open quote.png 1\n", "line 1: a quote is not closed"},
        {"# nothing\n\n", "no steps in it"},
        {"", "no steps in it"},
    };
    for (const auto& c : cases) {
        std::vector<show_step> steps;
        std::string error;
        EXPECT_FALSE(sequence_parse(c.text, "", &steps, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

TEST(show_sequence, seconds_are_plain_decimals_within_range) {
    double seconds = -1;
    for (const char* good : {"0", "1", "0.25", ".5", "3.", "100000000"}) {
        EXPECT_TRUE(parse_seconds(good, &seconds)) << good;
    }
    EXPECT_TRUE(parse_seconds("0.25", &seconds));
    EXPECT_EQ(seconds, 0.25);
    for (const char* bad : {"", ".", "-1", "+1", "1e3", "inf", "nan", "0x10", "1,5", "100000001"})
        EXPECT_FALSE(parse_seconds(bad, &seconds)) << bad;
}

TEST(show_sequence, loop_counts_are_plain_digits_up_to_the_most) {
    unsigned long passes = 0;
    for (const auto& [text, value] : {std::pair<const char*, unsigned long>{"1", 1},
                                      {"2", 2},
                                      {"0000007", 7},
                                      {"1000000", show_max_passes}}) {
        EXPECT_TRUE(parse_passes(text, &passes)) << text;
        EXPECT_EQ(passes, value) << text;
    }
    for (const char* bad : {"", "0", "-1", "+1", " 1", "1 ", "1e3", "0x10", "1000001", "00000001",
                            "18446744073709551617", "99999999999999999999999"})
        EXPECT_FALSE(parse_passes(bad, &passes)) << bad;
}

TEST(show_sources, digits_and_commas_are_a_colour_or_a_mistake) {
    const struct {
        const char* text;
        bool valid;
        source_kind kind;
    } cases[] = {
        {"bars", true, source_pattern},    {"grey", true, source_pattern},
        {"ramps", true, source_pattern},   {"grid", true, source_pattern},
        {"0,0,255", true, source_colour},  {"255,255,255", true, source_colour},
        {"007,8,9", true, source_colour},  {"1,2", false, source_colour},
        {"1,2,3,4", false, source_colour}, {"256,0,0", false, source_colour},
        {"123", false, source_colour},     {",,", false, source_colour},
        {"1,,2", false, source_colour},    {"1, 2, 3", true, source_file},
        {"photo.png", true, source_file},  {"Bars", true, source_file},
        {"./bars", true, source_file},     {"1,2,3.bin", true, source_file},
    };
    for (const auto& c : cases) {
        source_kind kind = source_file;
        std::string error;
        EXPECT_EQ(source_classify(c.text, &kind, &error), c.valid) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
    }
}
