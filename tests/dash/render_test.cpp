// Layouts rendered: the monitor against its golden picture through quorl-dash render, the frame
// beside its picture, the marker for a value that is missing, formats, moments and time zones.
// QUORL_DASH_GOLDEN_WRITE=1 writes golden/monitor.png again (look at it before committing); the
// tolerance is golden_compare.h's.
#include "golden_compare.h"
#include "render.h"

#include <gtest/gtest.h>
#include <quorl.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// The process id keeps test processes that run side by side off each other's files. Within one
// process the same name gives the same path again, which is how a test finds what run() left in
// temp("err").
std::string temp(const std::string& name) {
    return testing::TempDir() + "quorl_dash_render_" + std::to_string(getpid()) + "_" + name;
}

// Opened as binary, so pictures and frames come back byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file; the refused output names below rely on that.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The monitor's first clock has no zone of its own: the system's, pinned to UTC here.
int run(const std::string& arguments) {
    // The line goes through the shell, so arguments must bring their own quotes and a path with
    // spaces would be split. Standard error goes to one file that the next run overwrites: read it
    // before running again.
    std::string command = std::string("TZ=UTC \"") + QUORL_DASH_EXE + "\" " + arguments + " 2>\"" +
                          temp("err") + "\"";
    int status = system(command.c_str());
    // A command that did not exit normally gives -1, which can match no expected status, since
    // exit statuses run from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string monitor = std::string(QUORL_DASH_LAYOUTS) + "/monitor.yaml";
// The outer single quotes are for the shell: without them it would eat the double quotes that the
// JSON needs.
const std::string monitor_values =
    "'{\"cpu.percent\": 73.4, \"memory.percent\": 41, \"uptime.hours\": 26.2, \"load.1\": "
    "[0.5, 0.7, 1.2, 1.1, 0.9, 1.6, 2.1, 1.8, 1.4, 1.0, 0.8, 0.6, 0.9, 1.3]}'";
// A fixed moment, so that clocks draw the same digits on each run. It is 1799152496 in seconds
// since the epoch, the number used further down.
const std::string at = "2027-01-05T12:34:56Z";

} // namespace

TEST(dash_render, monitor_looks_as_it_did) {
    // Only the first character counts: unset, empty or "0" compares, while "1" writes.
    bool write = getenv("QUORL_DASH_GOLDEN_WRITE") && *getenv("QUORL_DASH_GOLDEN_WRITE") == '1';
    std::string golden = std::string(QUORL_DASH_GOLDEN) + "/monitor.png";
    // When writing, the program's output goes straight over the golden file, with no copy kept.
    std::string made = write ? golden : temp("monitor.png");
    ASSERT_EQ(run("render " + monitor + " " + made + " --at " + at + " --values " + monitor_values),
              0)
        << slurp(temp("err"));
    // Placed after the status check, so a render that failed is reported as a failure and not as a
    // skip. It also leaves the test here, since the golden would otherwise be compared with
    // itself.
    if (write) GTEST_SKIP() << "written " << golden;
    expect_like_golden(golden, made, 10000);
}

TEST(dash_render, the_frame_is_the_pictures_and_bad_names_are_refused) {
    std::string png = temp("same.png"), bin = temp("same.bin"), again = temp("again.png");
    std::string args = monitor + " --at " + at + " --values " + monitor_values;
    // The arguments begin with the layout's path, so cutting at its length lets the output name go
    // between the layout and the options. The command is then the next one but for the output,
    // whose suffix decides between a picture and a raw frame.
    ASSERT_EQ(
        run("render " + args.substr(0, monitor.size()) + " " + png + args.substr(monitor.size())),
        0);
    ASSERT_EQ(run("render " + monitor + " " + bin + " --at " + at + " --values " + monitor_values),
              0);
    std::string frame = slurp(bin);
    // Checked before frame_png, which is given a pointer and no length: a shorter frame would be
    // read past its end.
    ASSERT_EQ(frame.size(), size_t(QUORL_FRAME_BYTES));
    std::string error;
    ASSERT_TRUE(frame_png(reinterpret_cast<const uint8_t*>(frame.data()), 0, again, &error));
    EXPECT_EQ(slurp(again), slurp(png));

    // Another suffix, no suffix, and "png" with no dot before it, since temp() puts an underscore
    // there. Each must end with status 2 and leave nothing in the output file.
    for (const char* out : {"out.jpg", "out", "png"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(run("render " + monitor + " " + temp(out)), 2);
        EXPECT_TRUE(slurp(temp(out)).empty());
    }
    EXPECT_EQ(run("render " + monitor + " " + png + " --at yesterday"), 2);
    EXPECT_EQ(run("render " + monitor + " " + png + " --values '{\"a\": true}'"), 2);
    // A layout that cannot be read ends with 1, where a malformed argument ends with 2.
    EXPECT_EQ(run("render /nonexistent.yaml " + png), 1);
}

// Each kind of widget that shows a value, drawn with it and without: only without, the marker.
TEST(dash_render, a_missing_value_draws_the_marker) {
    // The boxes share x 100, y 100 and width 200, so one pixel position serves them all. The clock
    // reads no value: its unknown time zone is what fails, whether or not v is given.
    const char* widgets[] = {
        "{type: text, x: 100, y: 100, width: 200, height: 40, text: 'v {v:.1f}'}",
        "{type: bar, x: 100, y: 100, width: 200, height: 40, value: v}",
        "{type: gauge, x: 100, y: 100, width: 200, height: 200, value: v}",
        "{type: graph, x: 100, y: 100, width: 200, height: 100, value: v}",
        "{type: clock, x: 100, y: 100, width: 200, height: 40, timezone: Nowhere/Atlantis}",
    };
    for (const char* widget : widgets) {
        SCOPED_TRACE(widget);
        dash_layout layout;
        std::vector<layout_error> errors;
        std::string text = std::string("fonts: {sans: /usr/share/fonts/truetype/dejavu/"
                                       "DejaVuSans.ttf}\nwidgets:\n  - ") +
                           widget + "\n";
        ASSERT_TRUE(layout_parse(text, "t.yaml", &layout, &errors))
            << (errors.empty() ? "" : errors[0].message);
        // Canvas and cache are new for each pass, so a marker cannot be left over from the pass
        // before.
        for (bool given : {true, false}) {
            render_values values;
            if (given) values.current["v"] = value_number("v", 42, 0);
            draw_canvas canvas;
            render_cache cache;
            std::vector<std::string> notes;
            std::string error;
            ASSERT_TRUE(render_layout(layout, values, 0, &cache, &canvas, &notes, &error));
            // Cairo may still hold drawing back; flushing must come before the pixels are read
            // directly.
            cairo_surface_flush(canvas.surface.get());
            const uint8_t* data = cairo_image_surface_get_data(canvas.surface.get());
            int stride = cairo_image_surface_get_stride(canvas.surface.get());
            // Pixel x 298, y 101, just inside the box's top right corner: the box ends at x 299
            // and starts at y 100. The mask drops the top byte, which holds no colour.
            uint32_t corner =
                reinterpret_cast<const uint32_t*>(data + 101 * stride)[298] & 0xffffff;
            const draw_rgb& c = render_failed_colour;
            bool marked = corner == (uint32_t(c[0]) << 16 | c[1] << 8 | c[2]);
            bool clock = std::string(widget).find("clock") != std::string::npos;
            // The marker and the notes go together: a value given to a widget other than the clock
            // yields neither, and the other cases yield both.
            EXPECT_EQ(marked, !given || clock);
            EXPECT_EQ(notes.empty(), given && !clock);
        }
    }
}

TEST(dash_render, values_formatted_as_templates_ask) {
    struct {
        value v;
        // Durations are in seconds: 1055460 is 12 days (1036800), 5 hours (18000) and 11 minutes
        // (660). With ".1t" only the largest unit stays. Sizes step by 1024, so 1536 is 1.50 KiB.
        const char* format;
        // Widths count characters, not bytes: the four letters of the accented word take five
        // bytes in UTF-8, yet get three spaces to reach 7, the odd one on the right. 42.25 to one
        // place is 42.2, as the tie goes to the even digit.
        const char* want;
        // What format_value returns: false when a number's format meets a text. The text is still
        // written out unchanged, so the output is checked in that case too.
        bool number;
    } cases[] = {
        {value_number("n", 42.25, 0), ".0f", "42", true},
        {value_number("n", 42.25, 0), ">8.2f", "   42.25", true},
        {value_number("n", 42.25, 0), "<8.1f", "42.2    ", true},
        {value_number("n", -3, 0), "05d", "-0003", true},
        {value_number("n", 3, 0), "+d", "+3", true},
        {value_number("n", 0.125, 0), ".1%", "12.5%", true},
        {value_number("n", 1e6, 0), "", "1000000", true},
        {value_text("s", "caf\u00e9", 0), "^7", " caf\u00e9  ", true},
        {value_text("s", "abc", 0), ".0f", "abc", false},
        {value_number("n", 512, 0), "b", "512 B", true},
        {value_number("n", 2.5 * 1024 * 1024, 0), "b", "2.5 MiB", true},
        {value_number("n", 1536, 0), ".2b", "1.50 KiB", true},
        {value_number("n", 1055460, 0), "t", "12d 5h 11m", true},
        {value_number("n", 1055460, 0), ".1t", "12d", true},
        {value_number("n", 2467, 0), "t", "41m 7s", true},
        {value_number("n", 0.4, 0), "t", "0s", true},
        {value_number("n", -5, 0), "t", "-5 s", true},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(format_value(c.v, c.format, &out), c.number) << c.format;
        EXPECT_EQ(out, c.want) << c.format;
    }
    dash_template parts;
    std::string why;
    ASSERT_TRUE(parse_template("CPU {cpu:.0f}% {gone}", &parts, &why));
    value_set values{{"cpu", value_number("cpu", 73.6, 0)}};
    std::vector<std::string> missing, stale;
    // The name without a value leaves "--" in the text and is listed in missing, while the rest is
    // formatted as usual: 73.6 becomes 74.
    EXPECT_EQ(format_template(parts, values, &missing, &stale), "CPU 74% --");
    EXPECT_EQ(missing, std::vector<std::string>{"gone"});
}

TEST(dash_render, moments_and_time_zones) {
    int64_t t = 0;
    ASSERT_TRUE(parse_moment("2027-01-05T12:34:56Z", &t));
    EXPECT_EQ(t, 1799152496);
    // The offset is taken away to reach UTC: 13:34:56 less one hour, and below 07:34:56 plus five,
    // both give 12:34:56. A space may stand for the T, and the offset's colon may be left out.
    ASSERT_TRUE(parse_moment("2027-01-05 13:34:56+01:00", &t));
    EXPECT_EQ(t, 1799152496);
    ASSERT_TRUE(parse_moment("2027-01-05T07:34:56-0500", &t));
    EXPECT_EQ(t, 1799152496);
    // One fault each: nothing at all, no time of day, month 13, an offset of one digit, a space
    // before the Z, hour 25.
    for (const char* bad : {"", "2027-01-05", "2027-13-05T00:00:00Z", "2027-01-05T12:34:56+1",
                            "2027-01-05T12:34:56 Z", "2027-01-05T25:00:00Z"})
        EXPECT_FALSE(parse_moment(bad, &t)) << bad;

    time_zone paris;
    std::string error;
    ASSERT_TRUE(zone_load("Europe/Paris", &paris, &error)) << error;
    // Read again because the refused texts above were handed the same t.
    ASSERT_TRUE(parse_moment("2027-01-05T12:34:56Z", &t));
    EXPECT_EQ(clock_text("%H:%M:%S %Z %z", &paris, t), "13:34:56 CET +0100");
    ASSERT_TRUE(parse_moment("2027-07-05T12:34:56Z", &t));
    EXPECT_EQ(clock_text("%H:%M %Z", &paris, t), "14:34 CEST");
    // Written by us, not the C runtime, which lacks them on Windows.
    ASSERT_TRUE(parse_moment("2027-07-05T07:04:05Z", &t));
    EXPECT_EQ(clock_text("%e|%T|%F|%R|%D|%k|%l|%u|%C|%r", &paris, t),
              " 5|09:04:05|2027-07-05|09:04|07/05/27| 9| 9|1|20|09:04:05 AM");
    // Past the file's last transition: its closing rule.
    ASSERT_TRUE(parse_moment("2090-07-05T12:00:00Z", &t));
    EXPECT_EQ(clock_text("%H:%M %Z", &paris, t), "14:00 CEST");
    ASSERT_TRUE(parse_moment("2090-12-05T12:00:00Z", &t));
    // The closing rule has to give both halves of the year: two hours ahead of UTC in July, one in
    // December.
    EXPECT_EQ(clock_text("%H:%M %Z", &paris, t), "13:00 CET");
    time_zone sydney;
    ASSERT_TRUE(zone_load("Australia/Sydney", &sydney, &error)) << error;
    ASSERT_TRUE(parse_moment("2090-01-05T00:00:00Z", &t));
    // South of the equator summer time runs across the new year, so January must come out as
    // summer, 11 hours ahead.
    EXPECT_EQ(clock_text("%H %Z", &sydney, t), "11 AEDT");
    // An unknown name, a path climbing upwards, an absolute path and an empty name are all
    // refused: a zone name must not work as a way to open other files.
    for (const char* bad : {"Nowhere/Atlantis", "../etc/passwd", "/etc/passwd", ""})
        EXPECT_FALSE(zone_load(bad, &paris, &error)) << bad;
    EXPECT_FALSE(zone_parse("TZif2 truncated", &paris, &error));
}

// A widget drawn again changes no byte of the frame below its box, and gets back a rect it
// lies on rather than the bare background.
TEST(dash_render, a_widget_drawn_again_changes_only_its_rows) {
    dash_layout layout;
    std::vector<layout_error> errors;
    ASSERT_TRUE(layout_read(monitor, &layout, &errors));
    render_values values;
    std::string error;
    ASSERT_TRUE(values_from_json(R"({"cpu.percent": 12, "uptime.hours": 3, "load.1": 1})", 0,
                                 &values, &error));
    draw_canvas canvas;
    render_cache cache;
    std::vector<std::string> notes;
    int64_t t = 1799152496;
    ASSERT_TRUE(render_layout(layout, values, t, &cache, &canvas, &notes, &error));
    std::vector<uint8_t> before(QUORL_FRAME_BYTES), after(QUORL_FRAME_BYTES);
    ASSERT_TRUE(canvas_frame(&canvas, layout.rotation, before.data(), &error));
    for (const dash_widget& widget : layout.widgets) {
        SCOPED_TRACE(widget.name);
        values.current["cpu.percent"] = value_number("cpu.percent", 95, 0);
        values.current["uptime.hours"] = value_number("uptime.hours", 4, 0);
        // Seven seconds on and with other values, so that clocks and the widgets showing those
        // values have something new to draw.
        render_widget(layout, widget, values, t + 7, &cache, &canvas, &notes);
        ASSERT_TRUE(canvas_frame(&canvas, layout.rotation, after.data(), &error));
        // The offset of the first byte under the widget's box, at two bytes a pixel. Rows above
        // that point are not compared.
        size_t below = static_cast<size_t>(widget.area.y + widget.area.height) * QUORL_WIDTH * 2;
        EXPECT_TRUE(std::equal(before.begin() + below, before.end(), after.begin() + below));
        // Each widget is measured against the frame its predecessor left; otherwise the earlier
        // widgets' changes would count against it.
        before = after;
    }
    // The uptime line lies on the panel: the panel's colour, not the background's, beside it.
    cairo_surface_flush(canvas.surface.get());
    const uint8_t* data = cairo_image_surface_get_data(canvas.surface.get());
    int stride = cairo_image_surface_get_stride(canvas.surface.get());
    // Position and colour both come from the monitor layout, so moving or recolouring its panel
    // means changing them here.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(data + 372 * stride)[45] & 0xffffff, 0x151c24u);
}

// What the board shows at the moment: an alert that holds, a blank window, in the picture; the
// frame is the same, since both are the register's.
TEST(dash_render, alerts_and_blank_windows_show_in_the_picture) {
    // The moment is 12:34 UTC. The alert shows at once although it asks for a minute, as one
    // picture cannot wait. The window 12:00-13:00 wins over the alert, while 13:00-12:00 runs over
    // midnight and leaves 12:34 out.
    struct {
        const char* extra;
        int x;
        int attribute;
        const char* said;
    } cases[] = {
        {"", 0, QUORL_ATTR_NO_CHANGE, ""},
        {"", 1, QUORL_ATTR_REVERSE, "quorl-dash: the board is under REVERSE at this moment\n"},
        {"blank: [\"12:00-13:00\"]\n", 1, QUORL_ATTR_NOT_DISPLAY,
         "quorl-dash: the board is under NOT_DISPLAY at this moment\n"},
        {"blank: [\"13:00-12:00\"]\n", 0, QUORL_ATTR_NO_CHANGE, ""},
    };
    std::string layout = temp("alerting.yaml"), png = temp("alerting.png"),
                bin = temp("alerting.bin"), again = temp("alerting-again.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra + std::to_string(c.x));
        // The unnamed stream closes at the end of the statement, so the layout is complete on disk
        // before the program reads it. Opening it empties the file, which removes the previous
        // case's extra line.
        std::ofstream(layout) << "widgets:\n"
                                 "  - {type: text, x: 10, y: 10, width: 300, height: 40, "
                                 "text: \"x is {x}\", size: 24}\n"
                                 "alerts:\n"
                                 "  - {when: \"{x} > 0\", attribute: REVERSE, for: 1m}\n"
                              << c.extra;
        std::string values = " --at " + at + " --values '{\"x\": " + std::to_string(c.x) + "}'";
        ASSERT_EQ(run("render " + layout + " " + png + values), 0) << slurp(temp("err"));
        // Compared whole, so an unexpected message fails too, and before the next run replaces the
        // file.
        EXPECT_EQ(slurp(temp("err")), c.said);
        ASSERT_EQ(run("render " + layout + " " + bin + values), 0) << slurp(temp("err"));
        std::string frame = slurp(bin), error;
        ASSERT_EQ(frame.size(), size_t(QUORL_FRAME_BYTES));
        // The raw frame carries no attribute; applying the expected one here must give the
        // program's own picture, byte for byte.
        ASSERT_TRUE(
            frame_png(reinterpret_cast<const uint8_t*>(frame.data()), c.attribute, again, &error))
            << error;
        EXPECT_EQ(slurp(again), slurp(png));
    }
}
