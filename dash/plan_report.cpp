// The plan as people read it and as programs do.
#include "plan.h"

#include "format.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

// A zero interval marks a widget that is drawn once, so it gets a word here in place of a
// duration.
static std::string interval_text(const dash_widget& widget) {
    return widget.interval.count() ? duration_text(widget.interval) : "once";
}

std::string plan_text(const dash_layout& layout, const dash_plan& plan) {
    std::string out;
    char line[256];
    snprintf(line, sizeof line,
             "board %u, rotation %u: the board's first rows are at the view's %s\n", layout.board,
             layout.rotation, side_name(cheap_side(layout.rotation)));
    out += line;
    snprintf(line, sizeof line, "%-16s %-6s %-9s %8s %8s %8s %9s %6s\n", "widget", "type", "rows",
             "interval", "bytes", "bus ms", "max rate", "load");
    out += line;
    // The two lists are paired by index, so the plan must be the one made from this same layout.
    for (size_t k = 0; k < plan.widgets.size(); ++k) {
        const dash_widget& widget = layout.widgets[k];
        const widget_plan& figures = plan.widgets[k];
        std::string rows =
            std::to_string(figures.first_row) + "-" + std::to_string(figures.last_row);
        // The dash stays for a widget drawn once: its load of 0 would otherwise read as a measured
        // 0.0%.
        std::string load = "-";
        if (widget.interval.count()) {
            char share[32];
            // Loads are fractions of the bus, so 0.053 prints as "5.3%".
            snprintf(share, sizeof share, "%.1f%%", figures.load * 100);
            load = share;
        }
        // The widths repeat those of the heading; the rate's seven places and its "/s" fill the
        // heading's nine. A column changed in one must be changed in the other.
        snprintf(line, sizeof line, "%-16s %-6s %-9s %8s %8u %8.1f %7.1f/s %6s\n",
                 widget.name.c_str(), widget_type_name(widget_type(widget)), rows.c_str(),
                 interval_text(widget).c_str(), figures.bytes, figures.bus_ms, figures.max_rate,
                 load.c_str());
        out += line;
    }
    snprintf(line, sizeof line,
             "load %.1f%% of the bus, each widget sent alone as run --partial sends it (a full "
             "frame: %u bytes, %.1f ms)\n",
             plan.load * 100, frame_bytes, bus_ms(frame_bytes));
    out += line;
    snprintf(line, sizeof line, "whole frames (run without --partial): %.1f%% of the bus\n",
             plan.whole_load * 100);
    out += line;
    // Warnings are appended directly, not through the fixed line buffer, so their length is not
    // bounded by it.
    for (const std::string& warning : plan.warnings) out += "warning: " + warning + "\n";
    return out;
}

std::string plan_json(const dash_layout& layout, const dash_plan& plan, const std::string& file) {
    nlohmann::json widgets = nlohmann::json::array();
    for (size_t k = 0; k < plan.widgets.size(); ++k) {
        const dash_widget& widget = layout.widgets[k];
        const widget_plan& figures = plan.widgets[k];
        // The braces decide the JSON shape: a list made up of pairs that each start with a string
        // becomes an object, while the plain numbers of "view" and "rows" become arrays.
        nlohmann::json entry = {
            {"name", widget.name},
            {"type", widget_type_name(widget_type(widget))},
            {"view", {widget.area.x, widget.area.y, widget.area.width, widget.area.height}},
            {"rows", {figures.first_row, figures.last_row}},
            {"interval_ms", nullptr},
            {"bytes", figures.bytes},
            {"bus_ms", figures.bus_ms},
            {"max_rate", figures.max_rate},
            {"load", figures.load},
        };
        // A widget drawn once keeps the null, which a reader can tell from a number. The count is
        // written unconverted, so the key is right only while the interval ticks in milliseconds.
        if (widget.interval.count()) entry["interval_ms"] = widget.interval.count();
        widgets.push_back(entry);
    }
    // The loads stay fractions here, where the text table prints percentages.
    nlohmann::json document = {
        {"file", file},
        {"board", layout.board},
        {"rotation", layout.rotation},
        {"cheap_side", side_name(cheap_side(layout.rotation))},
        {"frame", {{"bytes", frame_bytes}, {"bus_ms", bus_ms(frame_bytes)}}},
        {"widgets", widgets},
        {"load", plan.load},
        {"whole_frame_load", plan.whole_load},
        {"warnings", plan.warnings},
    };
    // Invalid UTF-8 in a name is replaced rather than thrown over.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
