// quorl-dash's command line: check a layout, or plan it around the bus.
#include "dash_cli.h"

#include "layout.h"
#include "message.h"
#include "plan.h"

#include <stdio.h>

#include <CLI/CLI.hpp>

enum { status_failed = 1, status_usage = 2 };

static int failed(const std::string& text) {
    fprintf(stderr, "quorl-dash: %s\n", message_readable(text).c_str());
    return status_failed;
}

// The layout at `path`, or its errors on standard error, one a line, those with a place first
// as editors read them ("FILE:LINE:COLUMN: ..."), then what they amount to.
static bool layout_load(const std::string& path, dash_layout* layout) {
    std::vector<layout_error> errors;
    if (layout_read(path, layout, &errors)) return true;
    for (const layout_error& error : errors) {
        std::string line = message_readable(layout_error_text(path, error));
        fprintf(stderr, error.mark.line ? "%s\n" : "quorl-dash: %s\n", line.c_str());
    }
    if (errors.size() > 1 || errors[0].mark.line)
        failed(path + ": " + std::to_string(errors.size()) +
               (errors.size() == 1 ? " error" : " errors") + ", not a layout");
    return false;
}

static int written(int status) {
    if (fflush(stdout) != 0) return failed("standard output cannot be written");
    return status;
}

static int check(const std::string& path) {
    dash_layout layout;
    if (!layout_load(path, &layout)) return status_failed;
    size_t widgets = layout.widgets.size();
    printf("%s: a layout of %zu widget%s for board %u, turned %u\n", message_readable(path).c_str(),
           widgets, widgets == 1 ? "" : "s", layout.board, layout.rotation);
    return written(0);
}

static int plan(const std::string& path, bool json) {
    dash_layout layout;
    if (!layout_load(path, &layout)) return status_failed;
    dash_plan figures = plan_layout(layout);
    std::string text = json ? plan_json(layout, figures, path) : plan_text(layout, figures);
    fwrite(text.data(), 1, text.size(), stdout);
    return written(0);
}

int dash_main(int argc, char** argv) {
    CLI::App app;
    app.name("quorl-dash");
    app.description("Dashboards on the quorl display board: layouts of text, values, graphs and "
                    "clocks read from a YAML file, planned around the bus.");
    app.set_version_flag("--version", std::string("quorl-dash ") + QUORL_VERSION);
    app.allow_windows_style_options(false);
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        fprintf(stderr, "quorl-dash: %s\n",
                message_readable(command_line_refusal("quorl-dash", e.what())).c_str());
        return status_usage;
    }
    if (check_command->parsed()) return check(check_file);
    return plan(plan_file, json);
}
