// The plan: bus figures against hand counts, the view turned onto the board, the warnings.
#include "plan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

static dash_layout read_layout(const std::string& text) {
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_TRUE(layout_parse(text, "f.yaml", &layout, &errors));
    for (const layout_error& error : errors) ADD_FAILURE() << error.message;
    return layout;
}

// A block of 4,096 bytes is ceil(4096 / 31) = 133 packets; the frame's last, of 1,536, is 50.
TEST(dash_plan, bus_packets_by_block) {
    EXPECT_EQ(bus_packets(0), 0u);
    EXPECT_EQ(bus_packets(1), 1u);
    EXPECT_EQ(bus_packets(31), 1u);
    EXPECT_EQ(bus_packets(32), 2u);
    EXPECT_EQ(bus_packets(4096), 133u);
    EXPECT_EQ(bus_packets(4097), 134u);
    EXPECT_EQ(bus_packets(960000), 234u * 133 + 50);
    EXPECT_EQ(bus_packets(2000000), bus_packets(960000)); // never past the frame
    EXPECT_NEAR(bus_ms(960000), 31172 / 33.0, 1e-9);      // the 0.95 s
}

// tests/dash/layouts/three.yaml, counted by hand (a row is 1,600 bytes):
//   clock   rows 0-47:    48 rows  =  76,800 bytes = 18 blocks + 3,072
//           packets 18 x 133 + ceil(3072/31) = 2,394 + 100 = 2,494 -> 75.576 ms; every 1 s: 7.558%
//   cpu     rows 100-119: 120 rows = 192,000 bytes = 46 blocks + 3,584
//           packets 46 x 133 + ceil(3584/31) = 6,118 + 116 = 6,234 -> 188.909 ms; every 500 ms:
//           37.782%
//   history rows 500-599: the whole frame, 31,172 packets -> 944.606 ms; every 2 s: 47.230%
//   load 92.570%: under the bus. cpu at the top (rows 0-19, 32,000 bytes = 7 blocks + 3,328:
//   931 + 108 = 1,039 packets, 31.485 ms, 6.297%) and history there (rows 0-99, 160,000 bytes =
//   39 blocks + 256: 5,187 + 9 = 5,196 packets, 157.455 ms, 7.873%) are suggested; the clock is
//   there already.
TEST(dash_plan, three_widgets_against_a_hand_count) {
    dash_layout layout;
    std::vector<layout_error> errors;
    ASSERT_TRUE(layout_read(std::string(QUORL_DASH_LAYOUTS) + "/three.yaml", &layout, &errors));
    dash_plan plan = plan_layout(layout);
    struct expected {
        int first, last;
        uint32_t bytes, packets;
        double load;
    };
    const expected widgets[] = {{0, 47, 76800, 2494, 2494 / 33.0 / 1000},
                                {100, 119, 192000, 6234, 6234 / 33.0 / 500},
                                {500, 599, 960000, 31172, 31172 / 33.0 / 2000}};
    ASSERT_EQ(plan.widgets.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const widget_plan& got = plan.widgets[k];
        EXPECT_EQ(got.first_row, widgets[k].first);
        EXPECT_EQ(got.last_row, widgets[k].last);
        EXPECT_EQ(got.bytes, widgets[k].bytes);
        EXPECT_NEAR(got.bus_ms, widgets[k].packets / 33.0, 1e-9);
        EXPECT_NEAR(got.max_rate, 33000.0 / widgets[k].packets, 1e-9);
        EXPECT_NEAR(got.load, widgets[k].load, 1e-12);
    }
    EXPECT_NEAR(plan.load, 0.92570, 1e-5);
    // Whole frames, one a second, two a second and one in two: 31,172 packets each.
    EXPECT_NEAR(plan.whole_load, 31172 / 33.0 * (1 / 1000.0 + 1 / 500.0 + 1 / 2000.0), 1e-9);
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{
                  "cpu (every 500ms) takes 37.8% of the bus at board rows 100-119; at the view's "
                  "top edge (board rows 0-19) it would take 6.3%: move fast widgets toward the top",
                  "history (every 2s) takes 47.2% of the bus at board rows 500-599; at the view's "
                  "top edge (board rows 0-99) it would take 7.9%: move fast widgets toward the "
                  "top"}));

    // The same as JSON.
    nlohmann::json document = nlohmann::json::parse(plan_json(layout, plan, "three.yaml"));
    EXPECT_EQ(document["file"], "three.yaml");
    EXPECT_EQ(document["cheap_side"], "top");
    EXPECT_EQ(document["widgets"][1]["name"], "cpu");
    EXPECT_EQ(document["widgets"][1]["rows"], nlohmann::json({100, 119}));
    EXPECT_EQ(document["widgets"][1]["bytes"], 192000);
    EXPECT_EQ(document["widgets"][1]["interval_ms"], 500);
    EXPECT_NEAR(document["load"].get<double>(), plan.load, 1e-12);
    EXPECT_NEAR(document["whole_frame_load"].get<double>(), plan.whole_load, 1e-12);
    EXPECT_EQ(document["warnings"].size(), 2u);
}

// One widget near the view's top left corner, at each turn: where it lies on the board, and
// the side of the view the board's first rows are on.
TEST(dash_plan, rotations_turn_the_view_clockwise) {
    struct turn_case {
        unsigned rotation;
        dash_area on_board;
        dash_side cheap;
    };
    // The widget: x 10, y 20, 100 wide, 30 tall.
    const turn_case cases[] = {
        {0, {10, 20, 100, 30}, dash_side::top},
        {90, {750, 10, 30, 100}, dash_side::left},     // view 600x800: columns 800-20-30
        {180, {690, 550, 100, 30}, dash_side::bottom}, // 800-10-100, 600-20-30
        {270, {20, 490, 30, 100}, dash_side::right},   // rows 600-10-100
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(c.rotation);
        dash_layout layout = read_layout(
            "board: {rotation: " + std::to_string(c.rotation) +
            "}\nwidgets:\n  - {type: text, x: 10, y: 20, width: 100, height: 30, text: a}\n");
        dash_area got = board_area(layout, layout.widgets[0].area);
        EXPECT_EQ(got.x, c.on_board.x);
        EXPECT_EQ(got.y, c.on_board.y);
        EXPECT_EQ(got.width, c.on_board.width);
        EXPECT_EQ(got.height, c.on_board.height);
        EXPECT_EQ(cheap_side(c.rotation), c.cheap);
        dash_plan plan = plan_layout(layout);
        EXPECT_EQ(plan.widgets[0].first_row, c.on_board.y);
        EXPECT_EQ(plan.widgets[0].last_row, c.on_board.y + c.on_board.height - 1);
        // The whole view covers the whole board at every turn.
        dash_area all = board_area(layout, {0, 0, view_width(layout), view_height(layout)});
        EXPECT_EQ(all.x, 0);
        EXPECT_EQ(all.y, 0);
        EXPECT_EQ(all.width, 800);
        EXPECT_EQ(all.height, 600);
    }
}

TEST(dash_plan, warnings_for_what_the_bus_cannot_carry) {
    // At the bottom of the view turned 270, a bar every 100 ms: its update takes longer than
    // that, the bus cannot carry it, and the cheap band is the view's right side.
    dash_layout layout = read_layout(
        "board: {rotation: 270}\nwidgets:\n  - {type: bar, name: fast, x: 0, y: 700, width: 600, "
        "height: 100, value: a, interval: 100ms}\n  - {type: rect, x: 0, y: 0, width: 600, "
        "height: 800}\n");
    dash_plan plan = plan_layout(layout);
    EXPECT_EQ(plan.widgets[0].last_row, 599);
    EXPECT_EQ(plan.widgets[1].load, 0); // drawn once
    EXPECT_NEAR(plan.load, bus_ms(960000) / 100, 1e-12);
    ASSERT_EQ(plan.warnings.size(), 2u);
    EXPECT_EQ(plan.warnings[0],
              "fast: its interval 100ms is shorter than its update's 944.6 ms on the bus; it can "
              "update 1.1 times a second at most");
    // Rows 0-599: already at the cheap edge as wide as the board, so no move is suggested.
    EXPECT_EQ(plan.warnings[1],
              "the layout asks 944.6% of the bus: updates will fall behind their intervals");

    dash_layout side = read_layout(
        "board: {rotation: 270}\nwidgets:\n  - {type: text, name: t, x: 0, y: 0, width: 40, "
        "height: 40, text: a, interval: 1s}\n");
    dash_plan moved = plan_layout(side);
    ASSERT_EQ(moved.warnings.size(), 1u);
    EXPECT_EQ(moved.warnings[0],
              "t (every 1s) takes 94.5% of the bus at board rows 560-599; at the view's right "
              "edge (board rows 0-39) it would take 6.3%: move fast widgets toward the right");
    std::string text = plan_text(side, moved);
    EXPECT_NE(text.find("the board's first rows are at the view's right"), std::string::npos);
    EXPECT_NE(text.find("t                text   560-599         1s   960000    944.6     "
                        "1.1/s  94.5%"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning: t (every 1s)"), std::string::npos);
}
