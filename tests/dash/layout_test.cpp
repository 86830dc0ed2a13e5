// The layout reader: good files into the model, broken ones into their exact messages with their
// places, and no input that makes it crash or throw.
#include "layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Serves as the path of an image too: the reader asks that the file exists, and the good cases
// below show that it does not mind that this one is no picture.
static const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Parses text that ought to be good. The errors are joined into the failure message, and the
// result is returned so that a caller can leave out checks that index into an empty layout.
static bool parsed(const std::string& text, dash_layout* layout) {
    std::vector<layout_error> errors;
    bool good = layout_parse(text, "f.yaml", layout, &errors);
    std::string said;
    for (const layout_error& error : errors) said += layout_error_text("f.yaml", error) + "\n";
    EXPECT_TRUE(good) << said;
    return good;
}

// Parses text that ought to be refused and returns all its errors, one to a line in the order the
// reader gave them, so that a test can compare them as one string.
static std::string messages(const std::string& text) {
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_FALSE(layout_parse(text, "f.yaml", &layout, &errors));
    EXPECT_TRUE(layout.widgets.empty()); // nothing of a bad file is kept
    std::string said;
    for (const layout_error& error : errors) said += layout_error_text("f.yaml", error) + "\n";
    return said;
}

// The columns in the expected messages count on this text's length of 36. After "  - {type: text,
// " it fills columns 18 to 53, so a field that follows ", text: a, " stands at column 65. Changing
// it shifts those columns.
static const std::string box = "x: 10, y: 20, width: 100, height: 30";

TEST(dash_layout, good_layouts_into_typed_fields) {
    // `check` runs only on a layout that parsed, so it may take widgets by index.
    struct good_case {
        const char* name;
        std::string text;
        std::function<void(const dash_layout&)> check;
    };
    const good_case cases[] = {
        {"empty of widgets, defaults", "background: black\n",
         [](const dash_layout& l) {
             // A single harmless field is enough for a layout; all that is checked here comes from
             // the defaults.
             EXPECT_EQ(l.board, 0u);
             EXPECT_EQ(l.rotation, 0u);
             EXPECT_EQ(view_width(l), 800);
             EXPECT_EQ(view_height(l), 600);
             EXPECT_TRUE(l.widgets.empty());
             // Unset, which differs from a set duration of zero: the last case shows that `true`
             // gives the latter.
             EXPECT_FALSE(l.blank_when_idle);
         }},
        {"turned: the view is portrait",
         "board: {index: 3, rotation: 270}\nwidgets:\n  - {type: rect, x: 0, y: 0, width: 600, "
         "height: 800}\n",
         [](const dash_layout& l) {
             EXPECT_EQ(l.board, 3u);
             EXPECT_EQ(l.rotation, 270u);
             // At 270 degrees the 800x600 board becomes a 600x800 view. The rect fills it exactly,
             // so reaching the edge is allowed and only passing it is an error.
             EXPECT_EQ(view_width(l), 600);
             EXPECT_EQ(view_height(l), 800);
             EXPECT_EQ(l.widgets[0].interval.count(), 0); // drawn once
         }},
        {"a template in parts, its defaults",
         "widgets:\n  - {type: text, " + box + ", text: \"CPU {cpu.percent:.0f}% {{x}}\"}\n",
         [](const dash_layout& l) {
             const dash_widget& w = l.widgets[0];
             // A widget without a name gets its type and a number.
             EXPECT_EQ(w.name, "text-1");
             EXPECT_EQ(w.interval.count(), 1000);
             EXPECT_EQ(w.area.x, 10);
             EXPECT_EQ(w.area.height, 30);
             // Lines and columns count from 1, and the mark is the widget's opening brace: two
             // blanks, a dash and a blank put it at column 5.
             EXPECT_EQ(w.mark.line, 2u);
             EXPECT_EQ(w.mark.column, 5u);
             const dash_text& t = std::get<dash_text>(w.fields);
             // Literals and values alternate. The doubled braces become single ones and join the
             // "%" before them, which makes "% {x}" one part instead of two.
             ASSERT_EQ(t.text.size(), 3u);
             EXPECT_EQ(t.text[0].literal, "CPU ");
             EXPECT_EQ(t.text[1].key, "cpu.percent");
             EXPECT_EQ(t.text[1].format, ".0f");
             EXPECT_EQ(t.text[2].literal, "% {x}");
             EXPECT_TRUE(t.style.ellipsis);
             EXPECT_EQ(t.style.align, dash_align::left);
         }},
        {"fonts by file and by fontconfig, named by text",
         "fonts:\n  sans: " + dejavu +
             "\n  mono: DejaVu Sans Mono:bold\nwidgets:\n  - {type: "
             "text, " +
             box +
             ", text: hi, font: mono, size: 12.5, colour: \"1,2,3\", align: center, "
             "ellipsis: false}\n",
         [](const dash_layout& l) {
             // Fonts keep the order of the file. One given by its path fills `file`, one given by
             // a fontconfig name fills `fontconfig`.
             ASSERT_EQ(l.fonts.size(), 2u);
             EXPECT_EQ(l.fonts[0].file, dejavu);
             EXPECT_EQ(l.fonts[1].fontconfig, "DejaVu Sans Mono:bold");
             const dash_text& t = std::get<dash_text>(l.widgets[0].fields);
             EXPECT_EQ(t.style.font, "mono");
             EXPECT_EQ(t.style.size, 12.5);
             // The colour is quoted in the YAML because a bare comma would end the value inside
             // the braces.
             EXPECT_EQ(t.style.colour, (dash_rgb{1, 2, 3}));
             // The spelling "center" is taken as well and gives the same value.
             EXPECT_EQ(t.style.align, dash_align::centre);
             EXPECT_FALSE(t.style.ellipsis);
         }},
        {"a clock's interval follows its format",
         "widgets:\n  - {type: clock, " + box +
             "}\n  - {type: clock, x: 0, y: 0, width: 9, "
             "height: 9, format: \"%T\", timezone: Europe/Paris}\n  - {type: clock, x: 0, y: 0, "
             "width: 9, height: 9, interval: 250ms}\n",
         [](const dash_layout& l) {
             // The default format shows minutes, so once a minute is enough; "%T" shows seconds
             // and needs 1000 ms. The third clock has the default format too, but its own interval
             // of 250 ms wins.
             EXPECT_EQ(l.widgets[0].interval.count(), 60000);
             EXPECT_EQ(std::get<dash_clock>(l.widgets[0].fields).format, "%H:%M");
             EXPECT_EQ(l.widgets[1].interval.count(), 1000);
             EXPECT_EQ(std::get<dash_clock>(l.widgets[1].fields).time_zone, "Europe/Paris");
             EXPECT_EQ(l.widgets[2].interval.count(), 250);
         }},
        {"a bar's thresholds in rising order",
         "widgets:\n  - type: bar\n    x: 10\n    y: 20\n    width: 100\n    height: 30\n    "
         "value: \"{cpu.percent}\"\n"
         "    orientation: vertical\n    max: 4\n    thresholds:\n      - {at: 3, colour: red}\n"
         "      - {at: 2, colour: \"#0f0\"}\n",
         [](const dash_layout& l) {
             const dash_bar& b = std::get<dash_bar>(l.widgets[0].fields);
             // The value was written with braces; the model keeps the bare name, the same as for
             // the graph below, which is written without them.
             EXPECT_EQ(b.value, "cpu.percent");
             EXPECT_TRUE(b.vertical);
             EXPECT_EQ(b.max, 4);
             ASSERT_EQ(b.thresholds.size(), 2u);
             // The file gives 3 before 2, and the model holds them sorted, so the first one here
             // is the green one at 2. The short colour #0f0 doubles each digit: 0, 255, 0.
             EXPECT_EQ(b.thresholds[0].at, 2);
             EXPECT_EQ(b.thresholds[0].colour, (dash_rgb{0, 255, 0}));
         }},
        {"a graph with a fixed scale",
         "widgets:\n  - {type: graph, " + box +
             ", value: net.eth0.rx, style: area, points: 60, "
             "scale: fixed, min: -1, max: 1e3, line_width: 2}\n",
         [](const dash_layout& l) {
             const dash_graph& g = std::get<dash_graph>(l.widgets[0].fields);
             EXPECT_TRUE(g.area);
             EXPECT_TRUE(g.fixed_scale);
             EXPECT_EQ(g.points, 60u);
             // Bounds may be negative or written with an exponent: 1e3 is 1000.
             EXPECT_EQ(g.min, -1);
             EXPECT_EQ(g.max, 1000);
         }},
        {"rects unfilled, lines upright by their box",
         "widgets:\n  - {type: rect, " + box +
             ", colour: none, border: white}\n  - {type: line, "
             "x: 5, y: 0, width: 2, height: 90}\n  - {type: line, " +
             box + ", direction: up}\n",
         [](const dash_layout& l) {
             const dash_rect& r = std::get<dash_rect>(l.widgets[0].fields);
             // "none" leaves the fill empty, as opposed to filling with black.
             EXPECT_FALSE(r.fill);
             EXPECT_EQ(*r.border, (dash_rgb{255, 255, 255}));
             // No direction is given here: a box 2 wide and 90 high is taken as an upright line.
             // The next line names its direction, which is kept.
             EXPECT_EQ(std::get<dash_line>(l.widgets[1].fields).direction,
                       dash_direction::vertical);
             EXPECT_EQ(std::get<dash_line>(l.widgets[2].fields).direction, dash_direction::up);
         }},
        {"an image and a background picture",
         "background: {colour: \"128,128,128\", picture: " + dejavu +
             ", fit: cover}\nwidgets:\n  - {type: "
             "image, " +
             box + ", path: " + dejavu + ", fit: stretch}\n",
         [](const dash_layout& l) {
             EXPECT_EQ(l.background.picture, dejavu);
             // The fit is held as a number: cover is 1 and stretch, below, is 2.
             EXPECT_EQ(l.background.fit, 1);
             EXPECT_EQ(std::get<dash_image>(l.widgets[0].fields).fit, 2);
         }},
        {"alerts, blank windows, idle",
         "alerts:\n  - {when: \" {cpu.percent}>=90.5 \", attribute: NOT_DISPLAY, for: 1.5s}\n"
         "  - {when: \"{a} != 0\", attribute: REVERSE}\nblank: 22:30-24:00\n"
         "blank_when_idle: true\n",
         [](const dash_layout& l) {
             ASSERT_EQ(l.alerts.size(), 2u);
             // Blanks around the condition are dropped, and none are needed around the operator.
             EXPECT_EQ(l.alerts[0].key, "cpu.percent");
             EXPECT_EQ(l.alerts[0].compare, dash_compare::at_least);
             EXPECT_EQ(l.alerts[0].threshold, 90.5);
             // The attribute's place in the list that the error message for BLINK shows, counted
             // from 0: NO_CHANGE is 0, REVERSE is 5 and NOT_DISPLAY is 6.
             EXPECT_EQ(l.alerts[0].attribute, 6);
             EXPECT_EQ(l.alerts[0].hold.count(), 1500);
             EXPECT_EQ(l.alerts[1].compare, dash_compare::not_equal);
             ASSERT_EQ(l.blank.size(), 1u);
             // Windows are in minutes from midnight: 22:30 is 1350. 24:00, or 1440, is accepted as
             // an end, so a window can run to the end of the day.
             EXPECT_EQ(l.blank[0].start, 22 * 60 + 30u);
             EXPECT_EQ(l.blank[0].end, 24 * 60u);
             // `true` means blank as soon as idle: the duration is set, and zero.
             EXPECT_EQ(*l.blank_when_idle, dash_ms(0));
         }},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.name);
        dash_layout layout;
        // Skipped after a failed parse, whose errors `parsed` has already reported; the other
        // cases still run.
        if (parsed(c.text, &layout)) c.check(layout);
    }
}

// Every message whole, with its place, as `check` prints them.
TEST(dash_layout, broken_files_say_where_and_what) {
    // `said` holds all the messages for `text`, in order, each ending in a newline.
    struct broken_case {
        std::string text, said;
    };
    // The reader goes on after an error, so one text can give several. A box from x 700 with width
    // 101 reaches 801 and one from y 590 with height 11 reaches 601, and both are told; turned by
    // 90 degrees the limit is 600 across, so a width of 800 is refused. An error about a value has
    // the value's place, one about a whole widget has the widget's. The words after "not YAML:"
    // are yaml-cpp's own, so another release of it may need them changed here.
    const broken_case cases[] = {
        {"", "f.yaml:1:1: expected a layout: a mapping of board, background, fonts, sources, "
             "widgets, alerts, blank and blank_when_idle\n"},
        {"widgets: [\n", "f.yaml:2:1: not YAML: end of sequence flow not found\n"},
        {"a: 1\n---\nb: 2\n", "f.yaml:2:1: expected one layout, found a second document\n"},
        {"--- \na: 1\n...\n# done\nb: 2\n",
         "f.yaml:5:1: expected one layout, found a second document\n"},
        // yaml-cpp 0.7's LoadAll never returns on this.
        {", x: -", "f.yaml:1:1: expected a layout: a mapping of board, background, fonts, "
                   "sources, widgets, alerts, blank and blank_when_idle\n"},
        {"wigdets: []\n", "f.yaml:1:1: layout: unknown field 'wigdets'; known: board, "
                          "background, fonts, sources, widgets, alerts, blank or "
                          "blank_when_idle\n"},
        {"board: {index: 16, rotation: 45}\n",
         "f.yaml:1:16: board index: expected a whole number from 0 to 15, found '16'\n"
         "f.yaml:1:30: board rotation: expected 0, 90, 180 or 270, found '45'\n"},
        {"background: \"#12345\"\n",
         "f.yaml:1:13: background: expected a colour (R,G,B, #RRGGBB, #RGB or black, white, red, "
         "green, blue, yellow, cyan, magenta or orange), found '#12345'\n"},
        {"widgets:\n  - {type: dial, x: 0}\n",
         "f.yaml:2:12: widget 1 type: expected text, clock, bar, gauge, graph, image, rect or "
         "line, found 'dial'\n"},
        {"widgets:\n  - {x: 0}\n",
         "f.yaml:2:5: widget 1: 'type' is missing; expected text, clock, bar, gauge, graph, "
         "image, rect or line\n"},
        {"widgets:\n  - {type: text, " + box + ", text: a, colr: red}\n",
         "f.yaml:2:65: widget 1 (text): unknown field 'colr'; known: type, name, x, y, width, "
         "height, interval, text, font, size, colour, align or ellipsis\n"},
        {"widgets:\n  - {type: rect, " + box + ", interval: 1s}\n",
         "f.yaml:2:56: widget 1 (rect): unknown field 'interval'; known: type, name, x, y, "
         "width, height, colour, border or line_width\n"},
        {"widgets:\n  - {type: text, x: 0, y: 0, width: 0, height: 10, text: a}\n",
         "f.yaml:2:37: widget 1 (text) width: expected a whole number from 1 to 10000, found "
         "'0'\n"},
        {"widgets:\n  - {type: text, x: 700, y: 590, width: 101, height: 11, text: a}\n",
         "f.yaml:2:5: widget 1 (text): reaches x 801, past the view's right edge (the view is "
         "800x600)\n"
         "f.yaml:2:5: widget 1 (text): reaches y 601, past the view's bottom edge (the view is "
         "800x600)\n"},
        {"board: {rotation: 90}\nwidgets:\n  - {type: rect, x: 0, y: 0, width: 800, height: 10}\n",
         "f.yaml:3:5: widget 1 (rect): reaches x 800, past the view's right edge (the view is "
         "600x800 turned 90)\n"},
        {"widgets:\n  - {type: text, " + box + ", text: \"{cpu\", interval: 0}\n",
         "f.yaml:2:62: widget 1 (text) text: the '{' at 1 is not closed (write {{ for one)\n"
         "f.yaml:2:80: widget 1 (text) interval: expected a duration above zero in whole "
         "milliseconds up to a week, e.g. 500ms, 1s, 1.5s, 2m or 1h, found '0'\n"},
        {"widgets:\n  - {type: text, " + box + ", text: a, font: serif}\n",
         "f.yaml:2:71: widget 1 (text) font: 'serif' is not among the fonts (the layout names "
         "none)\n"},
        {"widgets:\n  - {type: bar, " + box + ", min: 5}\n",
         "f.yaml:2:5: widget 1 (bar): 'value' is missing\n"},
        {"widgets:\n  - {type: gauge, " + box + ", value: a, min: 5, max: 5}\n",
         "f.yaml:2:5: widget 1 (gauge): min must be below max\n"},
        {"widgets:\n  - {type: graph, " + box + ", value: a, min: 0}\n",
         "f.yaml:2:5: widget 1 (graph): min and max go with scale: fixed\n"},
        {"widgets:\n  - type: text\n    x:\n    y: 0\n    width: 1\n    height: 1\n    text: a\n"
         "    text: b\n",
         "f.yaml:3:5: widget 1 (text) x: expected a value, found nothing\n"
         "f.yaml:8:5: widget 1 (text): 'text' given twice\n"},
        {"widgets:\n  - {type: image, " + box + ", path: missing.png}\n",
         "f.yaml:2:63: widget 1 (image) path: no file missing.png\n"},
        {"widgets:\n  - {name: a, type: rect, " + box + "}\n  - {name: a, type: rect, " + box +
             "}\n",
         "f.yaml:3:5: widget 2 (a): the name 'a' is taken by the widget at line 2\n"},
        {"alerts:\n  - {when: \"{cpu} >> 3\", attribute: BLINK}\n",
         "f.yaml:2:12: alert 1 when: expected \"{name} OP NUMBER\" with OP one of >, >=, <, <=, "
         "==, !=, found '{cpu} >> 3'\n"
         "f.yaml:2:37: alert 1 attribute: expected NO_CHANGE, ONLY_R, ONLY_G, ONLY_B, RGB2GRAY, "
         "REVERSE or NOT_DISPLAY, found 'BLINK'\n"},
        {"blank: [\"23:00-07:00\", \"07:00-07:00\", 25:00-01:00]\n",
         "f.yaml:1:24: blank: expected a window HH:MM-HH:MM that ends when it does not start, "
         "e.g. 23:00-07:00, found '07:00-07:00'\n"
         "f.yaml:1:39: blank: expected a window HH:MM-HH:MM that ends when it does not start, "
         "e.g. 23:00-07:00, found '25:00-01:00'\n"},
        {"blank_when_idle: soon\n", "f.yaml:1:18: blank_when_idle: expected true, false or a "
                                    "duration such as 10m, found 'soon'\n"},
        {"fonts: [a]\n",
         "f.yaml:1:8: fonts: expected a mapping of names to font files or fontconfig names\n"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.text);
        // An exact match, so an extra message, a missing one or another order fails as well as
        // other words.
        EXPECT_EQ(messages(c.text), c.said);
    }
}

TEST(dash_layout, durations_and_templates) {
    // Durations come first, parsed and then printed and parsed again; the templates follow.
    struct duration_case {
        const char* text;
        long long ms; // -1: refused
    };
    // A number without a unit is in seconds, so 3 gives 3000. Zero is a duration here, though an
    // interval refuses it. 1.0005s would be 1000.5 ms, which is not whole, and 169h is one hour
    // past a week. A blank before the unit, a sign, hexadecimal and "inf" are refused.
    const duration_case durations[] = {
        {"500ms", 500}, {"1s", 1000}, {"1.5s", 1500}, {"2m", 120000},  {"1h", 3600000},
        {"3", 3000},    {"0", 0},     {"0.25", 250},  {"1.0005s", -1}, {"-1s", -1},
        {"1 s", -1},    {"s", -1},    {"", -1},       {"inf", -1},     {"0x10s", -1},
        {"8d", -1},     {"169h", -1},
    };
    for (const duration_case& c : durations) {
        SCOPED_TRACE(c.text);
        // Starts from a value no good duration has, so one that is accepted but never written
        // shows up.
        dash_ms got{-1};
        EXPECT_EQ(parse_duration(c.text, &got), c.ms >= 0);
        if (c.ms >= 0) {
            EXPECT_EQ(got.count(), c.ms);
        }
    }
    // The text chosen for a duration is left open; what counts is that reading it gives the same
    // milliseconds back, also for 1500 and 90000, which are not whole seconds or whole minutes.
    for (long long ms : {1LL, 999LL, 1000LL, 1500LL, 60000LL, 90000LL, 7200000LL}) {
        dash_ms back{0};
        EXPECT_TRUE(parse_duration(duration_text(dash_ms(ms)), &back)) << ms;
        EXPECT_EQ(back.count(), ms);
    }

    struct template_case {
        const char* text;
        // The reason is compared whole, and the positions in it count from 1.
        const char* why; // null: good
    };
    // Names may hold dots, slashes, dashes and underscores, as the names of disks and network
    // devices need, but no blank and no empty part as in "a..b". What follows the colon has to be
    // complete: ".f" lacks its digits, and a width of five digits is refused.
    const template_case templates[] = {
        {"plain", nullptr},
        {"{a.b_c-d:>6.1f}", nullptr},
        {"{a:%}{b:d}{c:s}{d:+08.3e}", nullptr},
        {"{disk./home.used_percent:.0f} {net.eth0.rx_bytes_per_s:.1b} {uptime.seconds:t}", nullptr},
        {"}", "a '}' at 1 closes nothing (write }} for one)"},
        {"{}", "'{}': expected a value's name, as in {cpu.percent}"},
        {"{a..b}", "'{a..b}': expected a value's name, as in {cpu.percent}"},
        {"{a b}", "'{a b}': expected a value's name, as in {cpu.percent}"},
        {"{a:x}", "'{a:x}': expected a format such as .0f, >6.1f, d or %"},
        {"{a:.f}", "'{a:.f}': expected a format such as .0f, >6.1f, d or %"},
        {"{a:12345f}", "'{a:12345f}': expected a format such as .0f, >6.1f, d or %"},
    };
    for (const template_case& c : templates) {
        SCOPED_TRACE(c.text);
        dash_template parts;
        std::string why;
        // Parsing has to succeed exactly when the row gives no reason.
        EXPECT_EQ(parse_template(c.text, &parts, &why), c.why == nullptr);
        if (c.why) {
            EXPECT_EQ(why, c.why);
        }
    }
}

// Inputs that have broken YAML readers before: each gives errors, none a crash.
TEST(dash_layout, hostile_input_is_refused) {
    // Thousands of open brackets would take a reader that calls itself for each level very deep
    // into the stack.
    std::string deep(5000, '[');
    std::string wide = "widgets:\n";
    // Each of these 300 widgets is good by itself, so it is their number that must be refused.
    for (int k = 0; k < 300; ++k) wide += "  - {type: rect, x: 0, y: 0, width: 1, height: 1}\n";
    // Among these are aliases that point into the node being defined, so following them blindly
    // would never end. The bytes starting with a NUL need their length given, or the string would
    // stop before the first of them. The last text is all blanks and one byte over the size limit.
    const std::string cases[] = {
        deep,
        "a: &a [*a, *a]\nwidgets: *a\n",
        "widgets: &w [{type: rect, x: 0, y: 0, width: 1, height: 1, name: *w}]\n",
        std::string("\0\xff\xfe{", 4),
        "widgets: {type: text}\n",
        "widgets:\n  - [1, 2]\n  - 3\n",
        "board: 7\nbackground: [1]\nalerts: 3\nblank: {a: b}\nblank_when_idle: [1]\n",
        "? [a]\n: b\n",
        "sources: {a: {file: [1]}, b: {command: [{}]}, c: {fields: 1}, ? [d] : e}\n",
        "sources:\n  a: {command: [x], fields: {t: {regex: \"((((((((((a)))))))))))\"}}}\n",
        wide,
        std::string(layout_max_bytes + 1, ' '),
    };
    for (const std::string& text : cases) {
        // Cut short because some of these inputs are thousands of characters long.
        SCOPED_TRACE(text.substr(0, 60));
        dash_layout layout;
        std::vector<layout_error> errors;
        EXPECT_FALSE(layout_parse(text, "f.yaml", &layout, &errors));
        // Which errors come is left open here: it matters that there is at least one, so that a
        // refusal always has something to show.
        EXPECT_FALSE(errors.empty());
    }
}

// Every layout kept in tests/dash/layouts reads.
TEST(dash_layout, example_files_read) {
    for (const char* name : {"monitor.yaml", "portrait.yaml", "three.yaml"}) {
        SCOPED_TRACE(name);
        dash_layout layout;
        std::vector<layout_error> errors;
        EXPECT_TRUE(layout_read(std::string(QUORL_DASH_LAYOUTS) + "/" + name, &layout, &errors));
        // Each message becomes a failure of its own, so a broken example says what is wrong with
        // it and not just that it did not read.
        for (const layout_error& error : errors) ADD_FAILURE() << error.message;
        EXPECT_FALSE(layout.widgets.empty());
        // Reading a layout does not look at whether its values have a source; that is a second
        // step, so the examples go through both.
        for (const layout_error& error : layout_value_errors(layout))
            ADD_FAILURE() << error.message;
    }
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_FALSE(layout_read(QUORL_DASH_LAYOUTS, &layout, &errors)); // a folder
    // Exactly one error must come, and it is checked before the index below.
    ASSERT_EQ(errors.size(), 1u);
    // An error about the file as a whole has no place, so its text leaves out line and column.
    EXPECT_EQ(layout_error_text("d", errors[0]), "d: cannot be opened");
}

TEST(dash_layout, sources_into_setups) {
    // Relative to the layout's folder; "f.yaml" has none, so a folder is given here.
    const std::string text = "sources:\n"
                             "  system: {interval: 2s}\n"
                             "  weather:\n"
                             "    command: [weather-now, --city, Paris]\n"
                             "    interval: 10m\n"
                             "    timeout: 20s\n"
                             "    fields:\n"
                             "      temp: {json: /current/temperature}\n"
                             "      sky: {regex: \"sky=(\\\\w+)\", group: 1}\n"
                             "      line: {first_line: true}\n"
                             "  rig: {file: status.json, fields: {state: {json: /state}}}\n"
                             "  up: {command: \"uptime | cut -c2-\", shell: true}\n"
                             "  abs: {file: /run/abs}\n";
    dash_layout layout;
    std::vector<layout_error> errors;
    // The message is built with a check for an empty list, since the first error may not be there.
    ASSERT_TRUE(layout_parse(text, "/etc/dash/f.yaml", &layout, &errors))
        << (errors.empty() ? "" : layout_error_text("f.yaml", errors[0]));
    ASSERT_EQ(layout.sources.size(), 5u);
    const source_setup& system = layout.sources[0].setup;
    EXPECT_EQ(system.kind, source_system);
    // A source's interval and timeout are in seconds, unlike a widget's, which are milliseconds:
    // 2s is 2 here and 10m, below, is 600.
    EXPECT_EQ(system.interval, 2);
    EXPECT_EQ(layout.sources[0].mark.line, 2u);
    const source_setup& weather = layout.sources[1].setup;
    EXPECT_EQ(weather.kind, source_command);
    EXPECT_EQ(weather.name, "weather");
    EXPECT_EQ(weather.argv, (std::vector<std::string>{"weather-now", "--city", "Paris"}));
    EXPECT_FALSE(weather.shell);
    EXPECT_EQ(weather.interval, 600);
    EXPECT_EQ(weather.timeout, 20);
    // The mark is the line of the source's name, not of its first field.
    EXPECT_EQ(layout.sources[1].mark.line, 3u);
    ASSERT_EQ(weather.fields.size(), 3u);
    // Fields keep the order of the file, so they can be checked by index.
    EXPECT_EQ(weather.fields[0].name, "temp");
    EXPECT_EQ(weather.fields[0].kind, extract_json);
    EXPECT_EQ(weather.fields[0].pattern, "/current/temperature");
    EXPECT_EQ(weather.fields[1].kind, extract_regex);
    EXPECT_EQ(weather.fields[1].pattern, "sky=(\\w+)");
    EXPECT_EQ(weather.fields[1].group, 1);
    EXPECT_EQ(weather.fields[2].kind, extract_first_line);
    const source_setup& rig = layout.sources[2].setup;
    EXPECT_EQ(rig.kind, source_file);
    // A relative path is joined to the folder of the layout's file name, /etc/dash, while the
    // absolute one further down stays as written.
    EXPECT_EQ(rig.path, "/etc/dash/status.json");
    // A source that gives no interval gets a default that depends on its kind: files and the
    // system share one, commands have their own.
    EXPECT_EQ(rig.interval, dash_source_interval);
    const source_setup& up = layout.sources[3].setup;
    EXPECT_TRUE(up.shell);
    // With shell: true the single line is kept whole and handed to /bin/sh, so its pipe works. The
    // list form above is run without a shell.
    EXPECT_EQ(source_argv(up), (std::vector<std::string>{"/bin/sh", "-c", "uptime | cut -c2-"}));
    EXPECT_EQ(up.interval, dash_command_interval);
    EXPECT_EQ(up.timeout, 10);
    EXPECT_EQ(layout.sources[4].setup.path, "/run/abs");
    // Each opens as it is.
    for (const dash_source& s : layout.sources) {
        // Nothing in this test makes the files or programs named above, so opening has to succeed
        // without them: it judges the setup and does not take a reading.
        source opened;
        std::string error;
        EXPECT_TRUE(source_open(s.setup, &opened, &error)) << s.setup.name << ": " << error;
    }

    // Without the section, the system's alone, at its default interval.
    ASSERT_TRUE(layout_parse("background: black\n", "f.yaml", &layout, &errors));
    ASSERT_EQ(layout.sources.size(), 1u);
    EXPECT_EQ(layout.sources[0].setup.kind, source_system);
    EXPECT_EQ(layout.sources[0].setup.interval, dash_source_interval);
    EXPECT_EQ(layout.sources[0].mark.line, 0u);
}

TEST(dash_layout, broken_sources_say_where_and_what) {
    struct broken_case {
        std::string text, said;
    };
    // A file source refuses timeout and shell as unknown, because those belong to commands. A
    // field has to name exactly one way to get its value, and group is allowed with regex alone.
    // Patterns and pointers are tried while reading: "(a)" has 1 group, so group 2 is refused
    // before the source ever runs. One bad source or field does not stop the others from being
    // checked. The words on mismatched brackets are the C++ standard library's, so another library
    // may phrase them differently.
    const broken_case cases[] = {
        {"sources: [a]\n", "f.yaml:1:10: sources: expected a mapping of names to sources\n"},
        {"sources:\n  Weather: {file: a}\n  cpu: {file: a}\n  a.b: {file: a}\n",
         "f.yaml:2:3: sources: expected a name of a-z, 0-9, '_' and '-', found 'Weather'\n"
         "f.yaml:3:3: sources: 'cpu' is the system's (its values are cpu.*); expected another "
         "name\n"
         "f.yaml:4:3: sources: expected a name of a-z, 0-9, '_' and '-', found 'a.b'\n"},
        {"sources:\n  a: {file: x}\n  a: {file: y}\n", "f.yaml:3:3: sources: 'a' given twice\n"},
        {"sources:\n  system: {interval: 0, root: /}\n",
         "f.yaml:2:22: source system interval: expected a duration above zero in whole "
         "milliseconds up to a week, e.g. 500ms, 1s, 1.5s, 2m or 1h, found '0'\n"
         "f.yaml:2:25: source system: unknown field 'root'; known: interval\n"},
        {"sources:\n  a:\n  b: 3\n  c: {interval: 1s}\n  d: {file: x, command: [y]}\n",
         "f.yaml:2:3: source a: expected a mapping with a command or a file, found nothing\n"
         "f.yaml:3:6: source b: expected a mapping with a command or a file, found '3'\n"
         "f.yaml:4:3: source c: expected a command or a file to read\n"
         "f.yaml:5:3: source d: takes a command or a file, not both\n"},
        {"sources:\n  a: {file: x, timeout: 1s, shell: true}\n",
         "f.yaml:2:16: source a: unknown field 'timeout'; known: file, interval or fields\n"
         "f.yaml:2:29: source a: unknown field 'shell'; known: file, interval or fields\n"},
        {"sources:\n  a: {command: [x], shel: true}\n",
         "f.yaml:2:21: source a: unknown field 'shel'; known: command, shell, interval, timeout "
         "or fields\n"},
        {"sources:\n  a: {command: echo hi}\n  b: {command: [a, b], shell: true}\n"
         "  c: {command: []}\n  d: {command: [[x]]}\n  e: {command: {x: y}}\n",
         "f.yaml:2:16: source a command: expected a list of the program and its arguments, e.g. "
         "[weather-now, --city, Paris], or one line with shell: true\n"
         "f.yaml:3:16: source b command: with shell: true, expected one line for /bin/sh -c\n"
         "f.yaml:4:16: source c command: expected the program to run, found none\n"
         "f.yaml:5:17: source d command: expected a value, found a list\n"
         "f.yaml:6:16: source e command: expected a list of the program and its arguments, "
         "found a mapping\n"},
        {"sources:\n  a: {command: [x], timeout: forever, interval: -1s}\n",
         "f.yaml:2:30: source a timeout: expected a duration above zero in whole milliseconds "
         "up to a week, e.g. 500ms, 1s, 1.5s, 2m or 1h, found 'forever'\n"
         "f.yaml:2:49: source a interval: expected a duration above zero in whole milliseconds "
         "up to a week, e.g. 500ms, 1s, 1.5s, 2m or 1h, found '-1s'\n"},
        {"sources:\n  a: {file: \"\"}\n", "f.yaml:2:13: source a file: expected a file's path\n"},
        {"sources:\n  a:\n    file: x\n    fields: [t]\n",
         "f.yaml:4:13: source a fields: expected a mapping of names to {json: POINTER}, "
         "{regex: PATTERN} or {first_line: true}\n"},
        {"sources:\n  a:\n    file: x\n    fields:\n      T: {first_line: true}\n"
         "      t: {json: /a, regex: b}\n      u: {}\n      v: {group: 1, json: /x}\n"
         "      w: {first_line: false}\n      x: {jsn: /a}\n      y: 3\n",
         "f.yaml:5:7: source a fields: expected a name of a-z, 0-9, '_' and '-', found 'T'\n"
         "f.yaml:6:10: source a field t: expected one of json, regex or first_line\n"
         "f.yaml:7:10: source a field u: expected one of json, regex or first_line\n"
         "f.yaml:8:10: source a field v: group goes with regex\n"
         "f.yaml:9:23: source a field w first_line: expected true, or another way\n"
         "f.yaml:10:10: source a field x: expected one of json, regex or first_line\n"
         "f.yaml:10:11: source a field x: unknown field 'jsn'; known: json, regex, group or "
         "first_line\n"
         "f.yaml:11:10: source a field y: expected a mapping of fields, found '3'\n"},
        {"sources:\n  a:\n    file: x\n    fields:\n      t: {json: a/b}\n"
         "      u: {regex: \"(\"}\n      v: {regex: \"(a)\", group: 2}\n"
         "      w: {regex: a, group: 100}\n",
         "f.yaml:5:17: source a field t json: a JSON pointer (\"/a/0/b\") was expected, not "
         "'a/b'\n"
         "f.yaml:6:18: source a field u regex: not a regular expression: Mismatched '(' and ')' "
         "in regular expression\n"
         "f.yaml:7:18: source a field v regex: the regular expression has 1 groups, not 2\n"
         "f.yaml:8:28: source a field w group: expected a whole number from 0 to 99, found "
         "'100'\n"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.text);
        // `messages` also checks that a layout with a bad source keeps no widgets.
        EXPECT_EQ(messages(c.text), c.said);
    }
}

// Sources, their fields and a command's arguments are bounded like the other lists.
TEST(dash_layout, sources_are_bounded) {
    // Three texts grow in one loop, each to just past the limit of 64, so that the place of the
    // first item too many can be checked.
    std::string many = "sources:\n", fields = "sources:\n  a:\n    file: x\n    fields:\n",
                argv = "sources:\n  a: {command: [x";
    // Runs up to and including the limit, which makes 65 sources and 65 fields. The command
    // already has "x", so it ends with 66 arguments.
    for (size_t k = 0; k <= layout_max_items; ++k) {
        many += "  s" + std::to_string(k) + ": {file: x}\n";
        fields += "      f" + std::to_string(k) + ": {first_line: true}\n";
        argv += ", y";
    }
    argv += "]}\n";
    EXPECT_EQ(messages(many), "f.yaml:66:3: sources: more than 64\n");
    EXPECT_EQ(messages(fields), "f.yaml:69:7: source a fields: more than 64\n");
    // "x" stands at column 17 and each ", y" adds 3, so the 65th argument, the 64th "y", is at 17
    // + 64 * 3 = 209. The 66th brings no second message.
    EXPECT_EQ(messages(argv), "f.yaml:2:209: source a command: more than 64 arguments\n");
}

// What a widget or an alert names must come from a source of the layout, or from the system
// (which names it has, only the machine can tell).
TEST(dash_layout, values_no_source_gives_are_errors) {
    const std::string sources = "sources:\n"
                                "  weather: {command: [w], fields: {temp: {json: /t}, sky: "
                                "{first_line: true}}}\n"
                                "  rig: {file: s}\n";
    struct value_case {
        std::string widgets, said; // said: empty for none
    };
    // The first text names five values and just one is told: cpu.percent and battery.status pass
    // by their first part alone, weather.temp is a field, and rig has no fields, so its bare name
    // is its value. The reverse uses, weather without a field and rig.state with one, are errors.
    // "system" is the name of a section and not the start of a value's name, so system.x is
    // refused as well.
    const value_case cases[] = {
        {"  - {type: text, " + box +
             ", text: \"{cpu.percent} {nosuch.x} {weather.temp} {rig} {battery.status}\"}\n",
         "f.yaml:5:5: widget 1 (text-1) text: 'nosuch.x' names no source 'nosuch'; the layout's "
         "sources: weather or rig; the system's values start cpu., load., memory., swap., disk., "
         "net., temp., fan., uptime. or battery.\n"},
        {"  - {type: bar, " + box + ", value: weather.humidity}\n",
         "f.yaml:5:5: widget 1 (bar-1) value: 'weather.humidity' source 'weather' has no field "
         "'humidity'; known: temp or sky\n"},
        {"  - {type: gauge, " + box + ", value: weather}\n",
         "f.yaml:5:5: widget 1 (gauge-1) value: 'weather' source 'weather' gives its fields' "
         "values: weather.temp or weather.sky\n"},
        {"  - {type: graph, name: g, " + box + ", value: rig.state}\n",
         "f.yaml:5:5: widget 1 (g) value: 'rig.state' source 'rig' has no fields: its value is "
         "'rig'\n"},
        {"  - {type: graph, " + box + ", value: system.x}\n",
         "f.yaml:5:5: widget 1 (graph-1) value: 'system.x' names no source 'system'; the "
         "layout's sources: weather or rig; the system's values start cpu., load., memory., "
         "swap., disk., net., temp., fan., uptime. or battery.\n"},
        {"  - {type: clock, " + box +
             "}\nalerts:\n  - {when: \"{rig} > 1\", attribute: REVERSE}\n"
             "  - {when: \"{wether.sky} > 1\", attribute: REVERSE}\n",
         "f.yaml:8:5: alert 2 when: 'wether.sky' names no source 'wether'; the layout's sources: "
         "weather or rig; the system's values start cpu., load., memory., swap., disk., net., "
         "temp., fan., uptime. or battery.\n"},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.widgets);
        dash_layout layout;
        // The layout must read without errors first: unknown values are found by
        // layout_value_errors, not by the parser. If it does not read, `parsed` has reported why
        // and the next case goes on.
        if (!parsed(sources + "widgets:\n" + c.widgets, &layout)) continue;
        std::string said;
        for (const layout_error& error : layout_value_errors(layout))
            said += layout_error_text("f.yaml", error) + "\n";
        // An empty `said` would ask for no errors at all.
        EXPECT_EQ(said, c.said);
    }
    // Without a sources section the layout still holds the system's source, but the message says
    // that it defines none, because that one was not written by the user.
    dash_layout layout;
    ASSERT_TRUE(parsed("widgets:\n  - {type: bar, " + box + ", value: a}\n", &layout));
    // Asserted before the first element is taken below, so a missing error fails the test instead
    // of reading past the end.
    ASSERT_EQ(layout_value_errors(layout).size(), 1u);
    EXPECT_EQ(layout_value_errors(layout)[0].message,
              "widget 1 (bar-1) value: 'a' names no source 'a'; the layout defines none; the "
              "system's values start cpu., load., memory., swap., disk., net., temp., fan., "
              "uptime. or battery.");
}
