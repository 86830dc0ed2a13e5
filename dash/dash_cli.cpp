// quorl-dash's command line: check a layout, plan it around the bus, render it, read its values.
#include "dash_cli.h"

#include "alert.h"
#include "cli_common.h"
#include "commands.h"
#include "files.h"
#include "message.h"
#include "plan.h"
#include "render.h"
#include "stop.h"
#include "watch.h"

#include <stdio.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>
#include <quorl.h>
#include <quorl_picture.h>

// A layout passes in two steps: cli_layout_load must accept the file, and layout_value_errors must
// then find nothing in the loaded layout. When the load fails the second step is not reached, so
// the two kinds of error don't appear in one run.
static int check(const std::string& path) {
    dash_layout layout;
    if (!cli_layout_load(path, &layout)) return status_failed;
    // Values no source gives: check's own errors; render and run draw them as missing.
    std::vector<layout_error> unknown = layout_value_errors(layout);
    for (const layout_error& error : unknown)
        fprintf(stderr, "%s\n", message_readable(layout_error_text(path, error)).c_str());
    // The count follows the list of errors: one unknown value ends in "1 error, not a layout",
    // three in "3 errors, not a layout". A file that passes gets its summary on stdout instead.
    if (!unknown.empty())
        return cli_failed(path + ": " + std::to_string(unknown.size()) +
                          (unknown.size() == 1 ? " error" : " errors") + ", not a layout");
    size_t widgets = layout.widgets.size();
    printf("%s: a layout of %zu widget%s for board %u, turned %u\n", message_readable(path).c_str(),
           widgets, widgets == 1 ? "" : "s", layout.board, layout.rotation);
    return cli_written(0);
}

static int plan(const std::string& path, bool json) {
    dash_layout layout;
    if (!cli_layout_load(path, &layout)) return status_failed;
    // The figures are worked out once and both forms are made from them, so the text and the JSON
    // of one layout agree.
    dash_plan figures = plan_layout(layout);
    std::string text = json ? plan_json(layout, figures, path) : plan_text(layout, figures);
    // Written by length and not as a format, so a % in the layout's own words comes out as it is.
    fwrite(text.data(), 1, text.size(), stdout);
    return cli_written(0);
}

// Just the tail of `text` is put in lower case, so `end` must be given in lower case: "OUT.PNG"
// matches ".png", but nothing would match ".PNG". A text equal to the ending matches too.
static bool ends_with(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    std::string tail = text.substr(text.size() - end.size());
    // tolower is undefined for a negative argument, which a byte above 127 is where char is
    // signed; hence the cast first.
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return tail == end;
}

// An empty string stands for an option not given: without `at` the clock's time is taken, without
// `values` the layout's sources are read.
struct render_request {
    std::string file, out, at, values;
    bool watch = false;
};

// --values: JSON text when it starts with '{', else a file holding it.
static int pinned_values(const std::string& given, double now, render_values* values) {
    std::string text = given, error;
    if (given.find_first_not_of(" \t\r\n") == std::string::npos || given[0] != '{') {
        std::ifstream in(given, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        // A file that did not open leaves `in` failed. An empty one sets the fail bit of `read`
        // instead, so it gets past this test and its empty text goes to values_from_json.
        if (!in) return cli_failed("cannot read the values file " + given);
        text = read.str();
    }
    if (!values_from_json(text, now, values, &error)) return cli_refused("--values: " + error);
    return 0;
}

// The layout drawn at the request's moment into its OUT.
static int render_to(const render_request& request, const dash_layout& layout,
                     const render_values& values, int64_t now) {
    // Canvas and cache are new at each call, so under --watch nothing drawn for the previous
    // layout can show in the next picture.
    draw_canvas canvas;
    render_cache cache;
    std::vector<std::string> notes;
    std::string error;
    std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
    // The order matters: canvas_frame converts what render_layout drew, and is not reached when
    // the drawing failed. Either one leaves its reason in `error`.
    if (!render_layout(layout, values, now, &cache, &canvas, &notes, &error) ||
        !canvas_frame(&canvas, layout.rotation, frame.data(), &error))
        return cli_failed(request.file + ": " + error);
    for (const std::string& note : notes)
        fprintf(stderr, "quorl-dash: %s\n", message_readable(note).c_str());
    // An alert or a blank window is the register's, not the frame's: the picture shows it.
    int attribute = attribute_at(layout, values.current, now);
    bool png = ends_with(request.out, ".png");
    if (attribute != QUORL_ATTR_NO_CHANGE)
        fprintf(stderr, "quorl-dash: the board is under %s at this moment%s\n",
                quorl_attribute_name(attribute), png ? "" : "; the frame is written without it");
    // Written whole or not at all, so that a viewer of OUT never reads half of it (--watch).
    void* picture = nullptr;
    // The size starts as the frame's and is replaced by the PNG's when one is made. For a .bin,
    // `picture` stays null, and that null is what picks the frame's bytes for writing below.
    size_t size = frame.size();
    if (png) {
        int status = quorl_frame_png(frame.data(), frame.size(), attribute, &picture, &size);
        if (status != QUORL_OK) return cli_failed(quorl_status_text(status));
    }
    bool written = file_write_whole(
        request.out, picture ? static_cast<const uint8_t*>(picture) : frame.data(), size, &error);
    // Released before the result is looked at, so a failed write doesn't leak the picture. `error`
    // holds its own text and is still good afterwards.
    quorl_picture_free(picture);
    if (!written) return cli_failed(error);
    return 0;
}

// Values not pinned: the layout's sources read once, what a board running it would show.
static int live_values(const render_request& request, const dash_layout& layout,
                       render_values* values) {
    // The two callers take the status differently: a single render ends with it, while
    // render_watching ignores it and draws with what was read.
    return cli_read_once(feed_settings_for(layout), request.file, values);
}

// --watch: OUT written again each time the file changes and reads well, until a stop; a render
// that fails says so and the watch goes on.
static int render_watching(const render_request& request, dash_layout layout,
                           const render_values& pinned) {
    // Set up ahead of the first reading of the sources, so that a stop during a slow one is found
    // by the stop_status test that follows it. `layout` is this function's own copy because
    // watch_poll puts the changed layout into it.
    stop_install();
    layout_watch watch = watch_start(request.file);
    for (;;) {
        // A new copy each time round, so live readings start from the pinned set and not from what
        // the last round read.
        render_values values = pinned;
        // Not pinned: the layout's sources as they are now; one that cannot open is said, and
        // its values are drawn as missing.
        if (request.values.empty()) live_values(request, layout, &values);
        // A stop that came while the sources were read ends here, before OUT is touched.
        if (int stopped = stop_status()) return stopped;
        int64_t now = static_cast<int64_t>(time(nullptr));
        // The result isn't tested because render has already accepted the same text. With --at
        // each picture shows that one moment; without it, the clock's time on this round.
        if (!request.at.empty()) parse_moment(request.at, &now);
        if (render_to(request, layout, values, now) == 0)
            fprintf(stderr, "quorl-dash: %s written\n", message_readable(request.out).c_str());
        // The wait is cut into 50 ms slices so that a stop is answered within about one slice, not
        // after the whole poll time. Slices are counted whole: a poll time of 120 would sleep
        // three, 150 ms. The outer loop goes round again only once watch_poll returns true.
        do {
            for (int64_t slept = 0; slept < watch_poll_ms && !stop_status(); slept += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (int stopped = stop_status()) return stopped;
        } while (!watch_poll(&watch, &layout, stderr));
    }
}

// OUT's ending, --at and --values are tested before the layout is opened, so a mistake on the
// command line is told first even if the layout is bad as well.
static int render(const render_request& request) {
    bool png = ends_with(request.out, ".png"), bin = ends_with(request.out, ".bin");
    if (!png && !bin)
        return cli_refused(request.out + ": expected a name ending .png (the board's picture) or "
                                         ".bin (the frame)");
    // Settled before the values are pinned, since pinned_values takes this moment along with them.
    int64_t now = static_cast<int64_t>(time(nullptr));
    if (!request.at.empty() && !parse_moment(request.at, &now))
        return cli_refused("--at " + request.at +
                           ": expected a time such as 2027-01-05T12:34:56, with Z or +01:00 "
                           "for a zone other than the system's");
    // Pinned values are read once, here. Under --watch a later change to the values file is not
    // seen; the layout file is the one watched.
    render_values values;
    if (!request.values.empty()) {
        int status = pinned_values(request.values, static_cast<double>(now), &values);
        if (status) return status;
    }
    dash_layout layout;
    if (!cli_layout_load(request.file, &layout)) return status_failed;
    if (request.watch) return render_watching(request, std::move(layout), values);
    if (request.values.empty()) {
        if (int status = live_values(request, layout, &values)) return status;
        // Reading the sources can take a while, so the clock is read again and the picture carries
        // the time it is drawn at. A moment given with --at stays.
        if (request.at.empty()) now = static_cast<int64_t>(time(nullptr));
    }
    return render_to(request, layout, values, now);
}

// The options are bound by reference to the locals below, which CLI11 fills during parse. They
// must therefore be declared before it and outlive it, and hold just their defaults until then.
int dash_main(int argc, char** argv) {
    CLI::App app;
    app.name("quorl-dash");
    app.description("Dashboards on the quorl display board: layouts of text, values, graphs and "
                    "clocks read from a YAML file, planned around the bus.");
    app.set_version_flag("--version", std::string("quorl-dash ") + QUORL_VERSION);
    // Keeps an argument starting with '/' a path, never an option in the Windows style.
    app.allow_windows_style_options(false);
    // Exactly one subcommand: none, or two, is a parse error. The chain of tests at the end relies
    // on this.
    app.require_subcommand(1);
    std::string check_file, plan_file;
    bool json = false;
    CLI::App* check_command =
        app.add_subcommand("check", "Check a layout file: every error with its line and column");
    check_command->add_option("FILE", check_file, "The layout (YAML)")->required();
    CLI::App* plan_command = app.add_subcommand(
        "plan", "Print what each widget's update costs on the bus: its rows on the board, bytes, "
                "bus time, the rate it can reach and its share of the bus, with warnings");
    plan_command->add_option("FILE", plan_file, "The layout (YAML)")->required();
    plan_command->add_flag("--json", json, "The plan as one JSON document");
    render_request request;
    CLI::App* render_command = app.add_subcommand(
        "render", "Draw a layout once: OUT.png is what the board would show, OUT.bin its frame");
    render_command->add_option("FILE", request.file, "The layout (YAML)")->required();
    render_command->add_option("OUT", request.out, "The picture (.png) or frame (.bin) written")
        ->required();
    render_command->add_option("--at", request.at,
                               "The time clocks show: 2027-01-05T12:34:56 (local), or with Z or "
                               "an offset; default now");
    render_command->add_option("--values", request.values,
                               "Values pinned: a JSON object of name to number, string or array "
                               "of numbers (a graph's history), or a file holding one");
    render_command->add_flag("--watch", request.watch,
                             "Write OUT again each time the layout file changes, until stopped");
    run_request run;
    CLI::App* run_command = app.add_subcommand(
        "run", "Keep the layout on the board until stopped: each widget drawn again when due, "
               "only what changed sent");
    run_command->add_option("FILE", run.file, "The layout (YAML)")->required();
    // The range is tested only on a number that was given, so the default -1 passes untouched and
    // still means the layout's board, while -1 typed by the user is refused.
    run_command
        ->add_option("--board", run.board,
                     "Board index, 0 to " + std::to_string(QUORL_MAX_BOARDS - 1) +
                         "; default the layout's")
        ->type_name("N")
        ->check(CLI::Range(0, QUORL_MAX_BOARDS - 1));
    run_command->add_flag("--partial", run.partial,
                          "Send a changed frame only down to its last changed byte (the rows "
                          "the plan counts); without it, whole frames");
    run_command->add_flag("--watch", run.watch,
                          "Read the layout again when its file changes; one that fails its "
                          "check is said and the last good one stays");
    values_request values;
    CLI::App* values_command = app.add_subcommand(
        "values", "Read every source of a layout once and print each value with its state");
    values_command->add_option("FILE", values.file, "The layout (YAML)")->required();
    values_command->add_flag("--json", values.json, "The values as one JSON document");
    try {
        // CLI11 reports by throwing, even for --help and --version, which carry exit code 0 and
        // whose text app.exit prints. Other errors are put in this program's own words on stderr
        // and end in status_usage, not in CLI11's own codes.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        fprintf(stderr, "quorl-dash: %s\n",
                message_readable(command_line_refusal("quorl-dash", e.what())).c_str());
        return status_usage;
    }
    if (check_command->parsed()) return check(check_file);
    if (render_command->parsed()) return render(request);
    if (values_command->parsed()) return dash_values(values);
    if (run_command->parsed()) return dash_run(run);
    // The other four have been tested and one subcommand is certain, so this is plan.
    return plan(plan_file, json);
}
