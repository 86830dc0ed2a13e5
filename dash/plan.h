// What a layout costs on the bus. The board is written from its first row, so an update of a
// widget costs every row from the top of the board down to the widget's lowest: the plan gives
// each widget its rows on the board, that prefix in bytes and in bus time, the rate it can
// reach, and its share of the bus; and it warns where the layout asks more than the bus gives.
#ifndef QUORL_DASH_PLAN_H
#define QUORL_DASH_PLAN_H

#include "layout.h"

#include <stdint.h>

#include <string>
#include <vector>

// The bus as the bridge benchmark counts it: every bridge write of a block goes out in 32-byte
// packets of 31 data bytes, and full-speed USB carries 33 such packets in each 1 ms frame. The
// clear pulse's two control writes are left out: they are a few bytes a send.
constexpr double bus_packets_per_ms = 33;

// The packets a prefix of `bytes` of a frame takes, block by block as the board is sent.
uint32_t bus_packets(uint32_t bytes);
// Its time on the bus, in milliseconds.
double bus_ms(uint32_t bytes);

// `area` of the user's view as it lies on the board, the view turned clockwise by the layout's
// rotation. The drawing turns the view by the same rule.
dash_area board_area(const dash_layout& layout, const dash_area& area);

// The side of the user's view that the board's first rows are on: the cheap band.
enum class dash_side { top, right, bottom, left };
dash_side cheap_side(unsigned rotation);
const char* side_name(dash_side side); // "top", "right", "bottom", "left"

struct widget_plan {
    int first_row = 0, last_row = 0; // on the board
    uint32_t bytes = 0;              // an update: the frame's prefix down to last_row
    double bus_ms = 0;
    double max_rate = 0; // updates a second the bus allows
    double load = 0;     // share of the bus: bus_ms / interval; 0 for a widget drawn once
};

struct dash_plan {
    std::vector<widget_plan> widgets; // as the layout lists them
    double load = 0;                  // their sum, each widget sent alone
    // Without run --partial every update is a whole frame; widgets of one interval share one.
    double whole_load = 0;
    std::vector<std::string> warnings;
};

// A widget is called fast, and a move toward the cheap band suggested, when it takes this share
// of the bus and would take at most half of it there.
constexpr double plan_fast_load = 0.05;

dash_plan plan_layout(const dash_layout& layout);

// The plan as a table with its totals and warnings, and as one JSON document; `file` names the
// layout.
std::string plan_text(const dash_layout& layout, const dash_plan& plan);
std::string plan_json(const dash_layout& layout, const dash_plan& plan, const std::string& file);

#endif
