// Test frames: the pixels that make each pattern tell what it tells.
#include "testing.h"

#include "format.h"
#include "pattern.h"

// Draws named patterns into frames through pattern_make and compares single pixels, or a whole
// frame, with known 16-bit values. The helper below makes a frame for the default panel, which the
// tests address as 800 by 600, unless a test passes its own size. From there pixel_value picks one
// pixel out, so pixel checks don't depend on how a frame is laid out in memory. The test of
// refused names calls pattern_make directly, because the helper expects success.
static const panel_size board;

static std::vector<uint8_t> pattern(const std::string& name, panel_size panel = board) {
    std::vector<uint8_t> frame(frame_size(panel));
    std::string error;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function that
    // returns a frame can't do.
    EXPECT_TRUE(pattern_make(name, panel, frame.data(), &error)) << error;
    return frame;
}

TEST(frame_pattern, key_pixels) {
    struct key {
        const char* pattern;
        unsigned x, y, value;
    } keys[] = {
        {"bars", 0, 0, 0xFFFF},      {"bars", 150, 300, 0xFFE0},  {"bars", 250, 300, 0x07FF},
        {"bars", 350, 300, 0x07E0},  {"bars", 450, 300, 0xF81F},  {"bars", 550, 300, 0xF800},
        {"bars", 650, 300, 0x001F},  {"bars", 799, 599, 0x0000},  {"grey", 0, 0, 0x0000},
        {"grey", 400, 300, 0x8410},  {"grey", 799, 599, 0xFFFF},  {"ramps", 0, 0, 0x0000},
        {"ramps", 799, 0, 0xF800},   {"ramps", 799, 200, 0x07E0}, {"ramps", 799, 350, 0x001F},
        {"ramps", 799, 599, 0xFFFF}, {"ramps", 400, 599, 0x8410}, {"grid", 0, 0, 0xFFFF},
        {"grid", 400, 0, 0xFFFF},    {"grid", 0, 300, 0xFFFF},    {"grid", 799, 599, 0xFFFF},
        {"grid", 50, 10, 0x07E0},    {"grid", 10, 550, 0x07E0},   {"grid", 1, 1, 0x0000},
        {"grid", 25, 575, 0x0000},   {"grid", 798, 598, 0x0000},
    };
    for (const key& k : keys) {
        SCOPED_TRACE(testing::Message() << k.pattern << " at " << k.x << "," << k.y);
        EXPECT_EQ(pixel_value(pattern(k.pattern), board, k.x, k.y), k.value);
    }
}

// Bar i's value, read with the bytes swapped or with red and blue exchanged.
static unsigned swap_bytes(unsigned v) { return (v >> 8 | v << 8) & 0xFFFF; }
// Red sits in the top five bits and blue in the low five, with green's six left in place: 0xFFE0
// gives 0x07FF. v must fit 16 bits, as v >> 11 isn't masked.
static unsigned swap_red_blue(unsigned v) { return (v & 0x1F) << 11 | (v & 0x7E0) | v >> 11; }

TEST(frame_pattern, bars_tell_swapped_bytes_from_swapped_red_and_blue) {
    std::vector<uint8_t> bars = pattern("bars");
    std::vector<unsigned> v;
    // Eight bars of 100 pixels, each read at its middle: x is 50, 150 and so on up to 750.
    for (unsigned i = 0; i < 8; ++i) v.push_back(pixel_value(bars, board, i * 100 + 50, 300));
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        bool ends = i == 0 || i == 7;
        // Swapped bytes spoil every bar but white and black.
        EXPECT_EQ(swap_bytes(v[i]) == v[i], ends);
        // Swapped red and blue keep green and magenta, and trade red with blue.
        bool kept = ends || i == 3 || i == 4;
        EXPECT_EQ(swap_red_blue(v[i]) == v[i], kept);
    }
    EXPECT_EQ(swap_red_blue(v[5]), v[6]);
    EXPECT_EQ(swap_red_blue(v[1]), v[2]);
}

TEST(frame_pattern, solid_colour_is_what_fill_sends) {
    std::vector<uint8_t> fill(frame_size(board));
    // The count is in pixels of two bytes, hence half the frame's bytes.
    pack_colour(fill.data(), fill.size() / 2, 128, 25, 22);
    EXPECT_EQ(pattern("128,25,22"), fill);
}

TEST(frame_pattern, other_panel_sizes) {
    panel_size small{320, 240};
    std::vector<uint8_t> grid = pattern("grid", small);
    ASSERT_EQ(grid.size(), 320u * 240 * 2);
    EXPECT_EQ(pixel_value(grid, small, 319, 239), 0xFFFFu);
    // One pixel in from the corner is black again: the border follows the panel's size and stays
    // one pixel wide.
    EXPECT_EQ(pixel_value(grid, small, 318, 238), 0x0000u);
    EXPECT_EQ(pixel_value(pattern("bars", small), small, 319, 0), 0x0000u);
}

TEST(frame_pattern, unknown_names_and_bad_colours) {
    std::vector<uint8_t> frame(frame_size(board));
    for (const char* name : {"plaid", "Bars", "", "256,0,0", "1,2", "1,2,3,4", "-1,0,0", "1,,3",
                             " 1,2,3", "0x10,0,0"}) {
        std::string error;
        EXPECT_FALSE(pattern_make(name, board, frame.data(), &error)) << name;
        EXPECT_FALSE(error.empty());
    }
}
