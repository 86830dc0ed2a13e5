// quorl-dash values: every source of a layout read through the feed, the system's twice a second
// apart so that its rates are figures, then each value with its state.
#include "cli_common.h"
#include "commands.h"
#include "message.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include <nlohmann/json.hpp>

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
    for (const dash_source& s : layout.sources) settings.sources.push_back(s.setup);
    render_values values;
    if (int status = cli_read_once(settings, request.file, &values)) return status;
    std::string text = request.json ? as_json(values.current) : as_text(values.current);
    fwrite(text.data(), 1, text.size(), stdout);
    return cli_written(0);
}
