// The colours a source may name, and the text that is never taken for a file.
#include "pictures.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <string>

TEST(show_colours, each_spelling_gives_its_colour_and_bad_ones_are_refused) {
    const struct {
        const char* text;
        bool good;
        int r = 0, g = 0, b = 0;
    } cases[] = {
        {"255,128,0", true, 255, 128, 0},
        {"#ff8000", true, 255, 128, 0},
        {"#FF8000", true, 255, 128, 0},
        {"#f80", true, 255, 136, 0},
        {"#000", true, 0, 0, 0},
        {"#fFfFfF", true, 255, 255, 255},
        {"orange", true, 255, 128, 0},
        {"black", true, 0, 0, 0},
        {"white", true, 255, 255, 255},
        {"magenta", true, 255, 0, 255},
        {"#", false},
        {"#ff800", false},
        {"#ff80000", false},
        {"#gg8000", false},
        {"# ff800", false},
        {"#ff 800", false},
        {"1,2", false},
        {"256,0,0", false},
        {"Red", false},
        {"grey", false},
        {"gray", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t rgb[3] = {1, 2, 3};
        EXPECT_EQ(colour_parse(c.text, rgb), c.good);
        if (c.good) {
            EXPECT_EQ(rgb[0], c.r);
            EXPECT_EQ(rgb[1], c.g);
            EXPECT_EQ(rgb[2], c.b);
        }
    }
    // A NUL byte inside is never read past.
    uint8_t rgb[3];
    EXPECT_FALSE(colour_parse(std::string("#f\0"
                                          "0",
                                          4),
                              rgb));
    EXPECT_FALSE(colour_parse(std::string("red\0", 4), rgb));
}

TEST(show_colours, no_colour_name_is_a_pattern_and_colours_never_become_files) {
    for (const std::string& name : colour_names()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(pattern_name(name));
        source_kind kind;
        std::string error;
        EXPECT_TRUE(source_classify(name, &kind, &error));
        EXPECT_EQ(kind, source_colour);
    }
    const struct {
        const char* text;
        source_kind kind;
        bool good;
    } cases[] = {
        {"#ff8000", source_colour, true},     {"#12", source_colour, false},
        {"#photo.png", source_colour, false}, {"./red", source_file, true},
        {"red.png", source_file, true},       {"Red", source_file, true},
        {"grey", source_pattern, true},       {"gray", source_file, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        source_kind kind = source_file;
        std::string error;
        EXPECT_EQ(source_classify(c.text, &kind, &error), c.good);
        EXPECT_EQ(kind, c.kind);
        if (!c.good) {
            EXPECT_NE(error.find(std::string("colour ") + c.text), std::string::npos);
        }
    }
}
