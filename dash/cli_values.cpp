// quorl-dash values: every source of a layout read through the feed, the system's twice a second
// apart so that its rates are figures, then each value with its state.
#include "cli_common.h"
#include "commands.h"
#include "feed.h"
#include "message.h"
#include "stop.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include <nlohmann/json.hpp>

// What the reading waits for: a second reading of the system's, a first of every other.
static bool all_read(const std::vector<uint64_t>& counts, const feed_settings& settings) {
    for (size_t k = 0; k < counts.size(); ++k)
        if (counts[k] < (settings.sources[k].kind == source_system ? 2u : 1u)) return false;
    return true;
}

// A value's content as text: its figure or string, "-" when it has none. A figure to three
// places, for the eye: --json gives it whole. Past 1e15 places would overrun the line.
static std::string content(const value& v) {
    if (!v.numeric) return v.text.empty() ? "-" : v.text;
    char text[64];
    if ((v.number != 0 && fabs(v.number) < 1) || !(fabs(v.number) < 1e15)) {
        snprintf(text, sizeof text, "%.3g", v.number);
        return text;
    }
    snprintf(text, sizeof text, "%.3f", v.number);
    std::string figure = text;
    figure.erase(figure.find_last_not_of('0') + 1);
    if (figure.back() == '.') figure.pop_back();
    return figure;
}

static std::string as_json(const value_set& values) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, v] : values) {
        nlohmann::json item = {{"name", name}, {"state", value_state_name(v.state)}};
        if (v.numeric)
            item["value"] = v.number;
        else if (!v.text.empty())
            item["value"] = v.text;
        else
            item["value"] = nullptr;
        item["reason"] = v.reason;
        list.push_back(item);
    }
    // Output of a command may be any bytes: replaced where not UTF-8, never a throw.
    return nlohmann::json{{"values", list}}.dump(2, ' ', false,
                                                 nlohmann::json::error_handler_t::replace) +
           "\n";
}

static std::string as_text(const value_set& values) {
    size_t name_width = 0, content_width = 0;
    for (const auto& [name, v] : values) {
        name_width = std::max(name_width, message_readable(name).size());
        content_width =
            std::max(content_width, std::min<size_t>(message_readable(content(v)).size(), 40));
    }
    std::string text;
    for (const auto& [name, v] : values) {
        std::string shown = message_readable(content(v));
        std::string line = message_readable(name);
        line += std::string(name_width + 2 - line.size(), ' ') + shown;
        if (shown.size() < content_width) line += std::string(content_width - shown.size(), ' ');
        line += std::string("  ") + value_state_name(v.state);
        if (!v.reason.empty()) line += "  " + message_readable(v.reason);
        text += line + "\n";
    }
    return text;
}

int dash_values(const values_request& request) {
    dash_layout layout;
    if (!cli_layout_load(request.file, &layout)) return status_failed;
    feed_settings settings;
    for (const dash_source& s : layout.sources) {
        settings.sources.push_back(s.setup);
        // A second apart, whatever the layout's interval: rates over a second.
        if (s.setup.kind == source_system) settings.sources.back().interval = 1;
    }
    // Nothing turns stale while the slowest source is read.
    settings.stale_after = 1e9;
    stop_install();
    std::string error;
    feed* f = feed_start(settings, &error);
    if (!f) return cli_failed(request.file + ": " + error);
    // Each source's first reading is bounded by its timeout; a stop asked for ends them all.
    for (std::vector<uint64_t> counts = feed_counts(f);
         !stop_status() && !all_read(counts, settings); counts = feed_counts(f)) {
        uint64_t seen = 0;
        for (uint64_t count : counts) seen += count;
        feed_wait(f, seen, 0.1); // a tenth: a stop is polled for, the handler wakes no one
    }
    render_values values;
    feed_take(f, &values, nullptr);
    feed_stop(f);
    if (stop_status()) return stop_status();
    std::string text = request.json ? as_json(values.current) : as_text(values.current);
    fwrite(text.data(), 1, text.size(), stdout);
    return cli_written(0);
}
