// The layout reader: good files into the model, broken ones into their exact messages with their
// places, and no input that makes it crash or throw.
#include "layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

static const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

static bool parsed(const std::string& text, dash_layout* layout) {
    std::vector<layout_error> errors;
    bool good = layout_parse(text, "f.yaml", layout, &errors);
    std::string said;
    for (const layout_error& error : errors) said += layout_error_text("f.yaml", error) + "\n";
    EXPECT_TRUE(good) << said;
    return good;
}

static std::string messages(const std::string& text) {
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_FALSE(layout_parse(text, "f.yaml", &layout, &errors));
    EXPECT_TRUE(layout.widgets.empty()); // nothing of a bad file is kept
    std::string said;
    for (const layout_error& error : errors) said += layout_error_text("f.yaml", error) + "\n";
    return said;
}

static const std::string box = "x: 10, y: 20, width: 100, height: 30";

TEST(dash_layout, good_layouts_into_typed_fields) {
    struct good_case {
        const char* name;
        std::string text;
        std::function<void(const dash_layout&)> check;
    };
    const good_case cases[] = {
        {"empty of widgets, defaults", "background: black\n",
         [](const dash_layout& l) {
             EXPECT_EQ(l.board, 0u);
             EXPECT_EQ(l.rotation, 0u);
             EXPECT_EQ(view_width(l), 800);
             EXPECT_EQ(view_height(l), 600);
             EXPECT_TRUE(l.widgets.empty());
             EXPECT_FALSE(l.blank_when_idle);
         }},
        {"turned: the view is portrait",
         "board: {index: 3, rotation: 270}\nwidgets:\n  - {type: rect, x: 0, y: 0, width: 600, "
         "height: 800}\n",
         [](const dash_layout& l) {
             EXPECT_EQ(l.board, 3u);
             EXPECT_EQ(l.rotation, 270u);
             EXPECT_EQ(view_width(l), 600);
             EXPECT_EQ(view_height(l), 800);
             EXPECT_EQ(l.widgets[0].interval.count(), 0); // drawn once
         }},
        {"a template in parts, its defaults",
         "widgets:\n  - {type: text, " + box + ", text: \"CPU {cpu.percent:.0f}% {{x}}\"}\n",
         [](const dash_layout& l) {
             const dash_widget& w = l.widgets[0];
             EXPECT_EQ(w.name, "text-1");
             EXPECT_EQ(w.interval.count(), 1000);
             EXPECT_EQ(w.area.x, 10);
             EXPECT_EQ(w.area.height, 30);
             EXPECT_EQ(w.mark.line, 2u);
             EXPECT_EQ(w.mark.column, 5u);
             const dash_text& t = std::get<dash_text>(w.fields);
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
             ASSERT_EQ(l.fonts.size(), 2u);
             EXPECT_EQ(l.fonts[0].file, dejavu);
             EXPECT_EQ(l.fonts[1].fontconfig, "DejaVu Sans Mono:bold");
             const dash_text& t = std::get<dash_text>(l.widgets[0].fields);
             EXPECT_EQ(t.style.font, "mono");
             EXPECT_EQ(t.style.size, 12.5);
             EXPECT_EQ(t.style.colour, (dash_rgb{1, 2, 3}));
             EXPECT_EQ(t.style.align, dash_align::centre);
             EXPECT_FALSE(t.style.ellipsis);
         }},
        {"a clock's interval follows its format",
         "widgets:\n  - {type: clock, " + box +
             "}\n  - {type: clock, x: 0, y: 0, width: 9, "
             "height: 9, format: \"%T\", timezone: Europe/Paris}\n  - {type: clock, x: 0, y: 0, "
             "width: 9, height: 9, interval: 250ms}\n",
         [](const dash_layout& l) {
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
             EXPECT_EQ(b.value, "cpu.percent");
             EXPECT_TRUE(b.vertical);
             EXPECT_EQ(b.max, 4);
             ASSERT_EQ(b.thresholds.size(), 2u);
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
             EXPECT_FALSE(r.fill);
             EXPECT_EQ(*r.border, (dash_rgb{255, 255, 255}));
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
             EXPECT_EQ(l.background.fit, 1);
             EXPECT_EQ(std::get<dash_image>(l.widgets[0].fields).fit, 2);
         }},
        {"alerts, blank windows, idle",
         "alerts:\n  - {when: \" {cpu.percent}>=90.5 \", attribute: NOT_DISPLAY, for: 1.5s}\n"
         "  - {when: \"{a} != 0\", attribute: REVERSE}\nblank: 22:30-24:00\n"
         "blank_when_idle: true\n",
         [](const dash_layout& l) {
             ASSERT_EQ(l.alerts.size(), 2u);
             EXPECT_EQ(l.alerts[0].key, "cpu.percent");
             EXPECT_EQ(l.alerts[0].compare, dash_compare::at_least);
             EXPECT_EQ(l.alerts[0].threshold, 90.5);
             EXPECT_EQ(l.alerts[0].attribute, 6);
             EXPECT_EQ(l.alerts[0].hold.count(), 1500);
             EXPECT_EQ(l.alerts[1].compare, dash_compare::not_equal);
             ASSERT_EQ(l.blank.size(), 1u);
             EXPECT_EQ(l.blank[0].start, 22 * 60 + 30u);
             EXPECT_EQ(l.blank[0].end, 24 * 60u);
             EXPECT_EQ(*l.blank_when_idle, dash_ms(0));
         }},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.name);
        dash_layout layout;
        if (parsed(c.text, &layout)) c.check(layout);
    }
}

// Every message whole, with its place, as `check` prints them.
TEST(dash_layout, broken_files_say_where_and_what) {
    struct broken_case {
        std::string text, said;
    };
    const broken_case cases[] = {
        {"", "f.yaml:1:1: expected a layout: a mapping of board, background, fonts, widgets, "
             "alerts, blank and blank_when_idle\n"},
        {"widgets: [\n", "f.yaml:2:1: not YAML: end of sequence flow not found\n"},
        {"a: 1\n---\nb: 2\n", "f.yaml:2:1: expected one layout, found a second document\n"},
        {"--- \na: 1\n...\n# done\nb: 2\n",
         "f.yaml:5:1: expected one layout, found a second document\n"},
        // yaml-cpp 0.7's LoadAll never returns on this.
        {", x: -", "f.yaml:1:1: expected a layout: a mapping of board, background, fonts, "
                   "widgets, alerts, blank and blank_when_idle\n"},
        {"wigdets: []\n", "f.yaml:1:1: layout: unknown field 'wigdets'; known: board, "
                          "background, fonts, widgets, alerts, blank or blank_when_idle\n"},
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
        EXPECT_EQ(messages(c.text), c.said);
    }
}

TEST(dash_layout, durations_and_templates) {
    struct duration_case {
        const char* text;
        long long ms; // -1: refused
    };
    const duration_case durations[] = {
        {"500ms", 500}, {"1s", 1000}, {"1.5s", 1500}, {"2m", 120000},  {"1h", 3600000},
        {"3", 3000},    {"0", 0},     {"0.25", 250},  {"1.0005s", -1}, {"-1s", -1},
        {"1 s", -1},    {"s", -1},    {"", -1},       {"inf", -1},     {"0x10s", -1},
        {"8d", -1},     {"169h", -1},
    };
    for (const duration_case& c : durations) {
        SCOPED_TRACE(c.text);
        dash_ms got{-1};
        EXPECT_EQ(parse_duration(c.text, &got), c.ms >= 0);
        if (c.ms >= 0) {
            EXPECT_EQ(got.count(), c.ms);
        }
    }
    for (long long ms : {1LL, 999LL, 1000LL, 1500LL, 60000LL, 90000LL, 7200000LL}) {
        dash_ms back{0};
        EXPECT_TRUE(parse_duration(duration_text(dash_ms(ms)), &back)) << ms;
        EXPECT_EQ(back.count(), ms);
    }

    struct template_case {
        const char* text;
        const char* why; // null: good
    };
    const template_case templates[] = {
        {"plain", nullptr},
        {"{a.b_c-d:>6.1f}", nullptr},
        {"{a:%}{b:d}{c:s}{d:+08.3e}", nullptr},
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
        EXPECT_EQ(parse_template(c.text, &parts, &why), c.why == nullptr);
        if (c.why) {
            EXPECT_EQ(why, c.why);
        }
    }
}

// Inputs that have broken YAML readers before: each gives errors, none a crash.
TEST(dash_layout, hostile_input_is_refused) {
    std::string deep(5000, '[');
    std::string wide = "widgets:\n";
    for (int k = 0; k < 300; ++k) wide += "  - {type: rect, x: 0, y: 0, width: 1, height: 1}\n";
    const std::string cases[] = {
        deep,
        "a: &a [*a, *a]\nwidgets: *a\n",
        "widgets: &w [{type: rect, x: 0, y: 0, width: 1, height: 1, name: *w}]\n",
        std::string("\0\xff\xfe{", 4),
        "widgets: {type: text}\n",
        "widgets:\n  - [1, 2]\n  - 3\n",
        "board: 7\nbackground: [1]\nalerts: 3\nblank: {a: b}\nblank_when_idle: [1]\n",
        "? [a]\n: b\n",
        wide,
        std::string(layout_max_bytes + 1, ' '),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        dash_layout layout;
        std::vector<layout_error> errors;
        EXPECT_FALSE(layout_parse(text, "f.yaml", &layout, &errors));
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
        for (const layout_error& error : errors) ADD_FAILURE() << error.message;
        EXPECT_FALSE(layout.widgets.empty());
    }
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_FALSE(layout_read(QUORL_DASH_LAYOUTS, &layout, &errors)); // a folder
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(layout_error_text("d", errors[0]), "d: cannot be opened");
}
