// A dashboard's layout as its YAML file describes it: the board and its turn, the background,
// the fonts, the sources of values, the widgets in the user's view, the alerts and the blank
// windows. Every value is
// read and checked here, so that what uses a layout never sees text it must parse again.
#ifndef QUORL_DASH_LAYOUT_H
#define QUORL_DASH_LAYOUT_H

#include "source.h"

#include <stdint.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using dash_rgb = std::array<uint8_t, 3>;
using dash_ms = std::chrono::milliseconds;

// A place in the layout file, 1-based; 0 when the place is unknown.
struct dash_mark {
    unsigned line = 0, column = 0;
};

// A rectangle in pixels, in the user's view or on the board.
struct dash_area {
    int x = 0, y = 0, width = 0, height = 0;
};

// Text with values in it: "CPU {cpu.percent:.0f}%" is the literal "CPU ", the value
// cpu.percent formatted as ".0f", then "%". `key` empty: a literal part.
struct dash_template_part {
    std::string literal;
    std::string key;
    std::string format; // [<>^][+][0][width][.precision][d f e g s %], or empty
};
using dash_template = std::vector<dash_template_part>;

enum class dash_align { left, centre, right };

// How text is set: `font` names an entry of the layout's fonts, or is empty for the default.
struct dash_text_style {
    std::string font;
    double size = 16; // pixels
    dash_rgb colour{255, 255, 255};
    dash_align align = dash_align::left;
    bool ellipsis = true; // text too wide for its box ends in "…"
};

// From `at` upwards a bar or gauge takes `colour`; thresholds are kept in rising order.
struct dash_threshold {
    double at = 0;
    dash_rgb colour{};
};

struct dash_text {
    dash_template text;
    dash_text_style style;
};
struct dash_clock {
    std::string format = "%H:%M"; // strftime's
    std::string time_zone;        // an IANA name (Europe/Paris); empty: the system's
    dash_text_style style;
};
struct dash_bar {
    std::string value; // a source's key: cpu.percent
    bool vertical = false;
    double min = 0, max = 100;
    dash_rgb colour{0, 200, 80}, background{40, 40, 40};
    std::vector<dash_threshold> thresholds;
};
// An arc of 270 degrees, open at the bottom, filled from its left end.
struct dash_gauge {
    std::string value;
    double min = 0, max = 100;
    dash_rgb colour{0, 200, 80}, background{40, 40, 40};
    std::vector<dash_threshold> thresholds;
    double line_width = 8;
};
struct dash_graph {
    std::string value;
    bool area = false;   // filled below the line
    unsigned points = 0; // the last N values; 0: one a pixel of the width
    bool fixed_scale = false;
    double min = 0, max = 100; // with fixed_scale
    dash_rgb colour{0, 200, 80}, background{0, 0, 0};
    double line_width = 1.5;
};
struct dash_image {
    std::string path; // resolved against the layout file's folder
    int fit = 0;      // the picture library's fit code
};
struct dash_rect {
    std::optional<dash_rgb> fill{dash_rgb{80, 80, 80}};
    std::optional<dash_rgb> border;
    double line_width = 1;
};
// Across its box: horizontal or vertical through its middle, or corner to corner, down from
// the top left or up from the bottom left.
enum class dash_direction { horizontal, vertical, down, up };
struct dash_line {
    dash_rgb colour{255, 255, 255};
    double line_width = 1;
    dash_direction direction = dash_direction::horizontal;
};

// In the order of dash_widget_fields' alternatives.
enum class dash_widget_type { text, clock, bar, gauge, graph, image, rect, line };
constexpr int dash_widget_types = 8;
using dash_widget_fields = std::variant<dash_text, dash_clock, dash_bar, dash_gauge, dash_graph,
                                        dash_image, dash_rect, dash_line>;

struct dash_widget {
    std::string name; // given, or its type and place: "clock-1"
    dash_area area;   // in the user's view
    // How often it is drawn again; zero for rect and line, drawn once with the background.
    dash_ms interval{0};
    dash_widget_fields fields;
    dash_mark mark; // where the widget starts in the file
};

inline dash_widget_type widget_type(const dash_widget& widget) {
    return static_cast<dash_widget_type>(widget.fields.index());
}
// "text", "clock", ... by type.
const char* widget_type_name(dash_widget_type type);

struct dash_font {
    std::string name;
    std::string file;       // a font file, resolved against the layout file's folder
    std::string fontconfig; // or a fontconfig pattern: "DejaVu Sans:bold"
};

struct dash_background {
    dash_rgb colour{0, 0, 0};
    std::string picture; // resolved, or empty; drawn over the colour
    int fit = 0;         // the picture library's fit code
};

enum class dash_compare { above, at_least, below, at_most, equal, not_equal };

// `attribute` is set while `key` compares so with `threshold` for `hold` at least.
struct dash_alert {
    std::string key;
    dash_compare compare = dash_compare::above;
    double threshold = 0;
    int attribute = 0; // libquorl's attribute code
    dash_ms hold{0};
    dash_mark mark;
};

// Minutes from midnight, local time; `end` before `start` runs over midnight.
struct dash_blank_window {
    unsigned start = 0, end = 0;
};

// A source of values as the layout sets it up: its setup ready for source_open, paths resolved
// against the layout's folder.
struct dash_source {
    source_setup setup;
    dash_mark mark; // where its entry starts in the file; 0 for the system's when not given
};

// A source's interval unless given: the system's and a file's a second, a command's 10 s.
constexpr double dash_source_interval = 1, dash_command_interval = 10;

// The system's entry as a layout without one has it.
inline dash_source dash_system_source() {
    dash_source system;
    system.setup.name = "system";
    system.setup.interval = dash_source_interval;
    return system;
}

struct dash_layout {
    unsigned board = 0;
    unsigned rotation = 0; // clockwise turn of the user's view on the board: 0, 90, 180, 270
    dash_background background;
    std::vector<dash_font> fonts;
    std::vector<dash_widget> widgets;
    std::vector<dash_alert> alerts;
    std::vector<dash_blank_window> blank;
    std::optional<dash_ms> blank_when_idle; // zero: when the system says the user is idle
    // The system's first, always (named "system"), then the layout's in the file's order.
    std::vector<dash_source> sources = {dash_system_source()};
};

// The user's view: the board's panel, turned.
int view_width(const dash_layout& layout);
int view_height(const dash_layout& layout);

// What is wrong, where; `message` says what was expected.
struct layout_error {
    dash_mark mark;
    std::string message;
};

// The largest layout file read, and how many of each list it may hold.
constexpr size_t layout_max_bytes = 1 << 20;
constexpr size_t layout_max_widgets = 256;
// Fonts, alerts, blank windows, thresholds; sources, each one's fields and a command's arguments.
constexpr size_t layout_max_items = 64;

// Reads layout text; `file` names it in messages and its folder is where relative paths start.
// False with every error found in one pass (the first few hundred); never throws.
bool layout_parse(const std::string& text, const std::string& file, dash_layout* layout,
                  std::vector<layout_error>* errors);
// The same from the file at `path`.
bool layout_read(const std::string& path, dash_layout* layout, std::vector<layout_error>* errors);

// The values widgets and alerts name that no source of the layout gives: a name whose first part
// is neither a source nor a group of the system's (cpu, load, ...: which of those a machine has,
// only it can tell), or a field the source does not have. Each at its widget's or alert's place.
std::vector<layout_error> layout_value_errors(const dash_layout& layout);
// The names of the values widgets and alerts show, sorted, each once.
std::vector<std::string> layout_value_names(const dash_layout& layout);

// "FILE:LINE:COLUMN: message", or "FILE: message" with no place.
std::string layout_error_text(const std::string& file, const layout_error& error);

// Durations as a layout writes them: "500ms", "1s", "1.5s", "2m", "1h", or seconds alone.
bool parse_duration(const std::string& text, dash_ms* duration);
// The shortest of those forms: "500ms", "1s", "1.5s", "2m".
std::string duration_text(dash_ms duration);
// "{key}" parts, "{key:format}", "{{" and "}}" for braces; false with the reason.
bool parse_template(const std::string& text, dash_template* parts, std::string* why);

#endif
