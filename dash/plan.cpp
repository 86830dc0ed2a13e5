// The plan's figures and warnings, from the board model's geometry and the bus's pace.
#include "plan.h"

#include "format.h"
#include "wire.h"

#include <stdio.h>

#include <algorithm>
#include <set>

// Works out what each widget's updates cost on the bus and which ones deserve a warning. An update
// is charged for every board row from the top down to the widget's last row, so cost follows how
// low it sits on the board, not its own size. plan_layout turns each area from view to board
// coordinates, converts rows to bytes, packets and milliseconds, then divides by the interval to
// get a share of the bus, where 1 is all of it.
constexpr uint32_t row_bytes = panel_width * 2;

uint32_t bus_packets(uint32_t bytes) {
    // Anything beyond a full frame is charged as one frame.
    bytes = std::min(bytes, frame_bytes);
    uint32_t blocks = bytes / block_bytes, rest = bytes % block_bytes;
    // Rounds up, and gives 0 for 0 bytes, so an exact number of blocks adds no packet for the
    // rest. Each block is rounded by itself because packets are not shared between blocks.
    auto packets = [](uint32_t data) {
        return static_cast<uint32_t>((data + ch341_packet_data - 1) / ch341_packet_data);
    };
    return blocks * packets(block_bytes) + packets(rest);
}

double bus_ms(uint32_t bytes) { return bus_packets(bytes) / bus_packets_per_ms; }

dash_area board_area(const dash_layout& layout, const dash_area& a) {
    int width = view_width(layout), height = view_height(layout);
    switch (layout.rotation) {
    case 90: // the view's left side is the board's top
        // In a view 320 high, a 20x10 area at 0,0 lands at x 310, y 0 and becomes 10 wide, 20
        // high.
        return {height - a.y - a.height, a.x, a.height, a.width};
    case 180:
        return {width - a.x - a.width, height - a.y - a.height, a.width, a.height};
    case 270: // its right side is the board's top
        return {a.y, width - a.x - a.width, a.height, a.width};
    default:
        return a;
    }
}

// The view's side that lies on the board's top, where updates cost least; it must agree with the
// turns in board_area.
dash_side cheap_side(unsigned rotation) {
    switch (rotation) {
    case 90:
        return dash_side::left;
    case 180:
        return dash_side::bottom;
    case 270:
        return dash_side::right;
    default:
        return dash_side::top;
    }
}

const char* side_name(dash_side side) {
    // Indexed by the enumerator's value, so the order must match dash_side's.
    static const char* const names[] = {"top", "right", "bottom", "left"};
    return names[static_cast<int>(side)];
}

static std::string percent(double share) {
    char text[32];
    snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

static std::string rows_text(int first, int last) {
    return std::to_string(first) + "-" + std::to_string(last);
}

// What the widget would take of the bus at the cheap edge, if that is at most half of what it
// takes where it is.
static void suggest_move(const dash_layout& layout, const dash_widget& widget,
                         const widget_plan& figures, std::vector<std::string>* warnings) {
    if (figures.load < plan_fast_load) return;
    int rows = figures.last_row - figures.first_row + 1;
    // At the edge only the widget's own rows are sent: 20 rows at board rows 100-119 cost 120 rows
    // now, 20 there.
    double there = bus_ms(static_cast<uint32_t>(rows) * row_bytes);
    if (there > figures.bus_ms / 2) return;
    // The caller passes only widgets with an interval above zero, which this division needs.
    double load = there / static_cast<double>(widget.interval.count());
    warnings->push_back(widget.name + " (every " + duration_text(widget.interval) + ") takes " +
                        percent(figures.load) + " of the bus at board rows " +
                        rows_text(figures.first_row, figures.last_row) + "; at the view's " +
                        side_name(cheap_side(layout.rotation)) + " edge (board rows " +
                        rows_text(0, rows - 1) + ") it would take " + percent(load) +
                        ": move fast widgets toward the " + side_name(cheap_side(layout.rotation)));
}

dash_plan plan_layout(const dash_layout& layout) {
    dash_plan plan;
    for (const dash_widget& widget : layout.widgets) {
        dash_area on_board = board_area(layout, widget.area);
        widget_plan figures;
        figures.first_row = on_board.y;
        figures.last_row = on_board.y + on_board.height - 1;
        // Rows count from 0, hence the + 1.
        figures.bytes = static_cast<uint32_t>(figures.last_row + 1) * row_bytes;
        figures.bus_ms = bus_ms(figures.bytes);
        figures.max_rate = 1e3 / figures.bus_ms;
        if (widget.interval.count() > 0) {
            figures.load = figures.bus_ms / static_cast<double>(widget.interval.count());
            if (static_cast<double>(widget.interval.count()) < figures.bus_ms) {
                char text[160];
                snprintf(text, sizeof text,
                         ": its interval %s is shorter than its update's %.1f ms on the bus; it "
                         "can update %.1f times a second at most",
                         duration_text(widget.interval).c_str(), figures.bus_ms, figures.max_rate);
                // The name is joined outside the fixed buffer, so a long one cannot cut the
                // message short.
                plan.warnings.push_back(widget.name + text);
            }
            suggest_move(layout, widget, figures, &plan.warnings);
        }
        plan.load += figures.load;
        plan.widgets.push_back(figures);
    }
    if (plan.load > 1)
        plan.warnings.push_back("the layout asks " + percent(plan.load) +
                                " of the bus: updates will fall behind their intervals");
    // For comparison, the cost of sending a whole frame at each distinct interval: widgets at
    // 1000, 1000 and 500 ms count as two frames, one per 1000 ms and one per 500 ms.
    std::set<int64_t> intervals;
    for (const dash_widget& widget : layout.widgets)
        if (widget.interval.count() > 0) intervals.insert(widget.interval.count());
    for (int64_t interval : intervals)
        plan.whole_load += bus_ms(frame_bytes) / static_cast<double>(interval);
    return plan;
}
