// Figures for quorl-dash against its goals: the system monitor's full render, a clock's update
// rendered and compared, and quorl-dash run on the simulated board at the bus's pace: the
// clock's bytes an update against its prefix, the monitor's bytes a minute against whole frames,
// the host CPU and memory of the run. Prints; asserts nothing. POSIX (fork, getrusage).
//
//   dash_bench [--seconds N] [--layout FILE]   (N: each run's length, 60 by default)
#include "plan.h"
#include "run.h"
#include "run_trace.h"

#include <quorl.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The bus's pace for one 4,096-byte block: its packets at 33 a millisecond, as plan.h counts.
const uint32_t block_delay_us = static_cast<uint32_t>(bus_ms(4096) * 1000 + 0.5);

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// Every value the layout's widgets show, pinned, and a full history for each graph.
render_values pinned(const dash_layout& layout) {
    render_values values;
    auto add = [&](const std::string& key) {
        if (!key.empty()) values.current[key] = value_number(key, 42, 0);
    };
    for (const dash_widget& widget : layout.widgets) {
        if (auto* text = std::get_if<dash_text>(&widget.fields))
            for (const dash_template_part& part : text->text) add(part.key);
        if (auto* bar = std::get_if<dash_bar>(&widget.fields)) add(bar->value);
        if (auto* gauge = std::get_if<dash_gauge>(&widget.fields)) add(gauge->value);
        if (auto* graph = std::get_if<dash_graph>(&widget.fields)) {
            add(graph->value);
            std::vector<double>& history = values.history[graph->value];
            for (int k = 0; k < widget.area.width; ++k) history.push_back(40 + k % 30);
        }
    }
    return values;
}

// The widget nearest the board's first row among the clocks: the one that updates each second.
int top_clock(const dash_layout& layout, const dash_plan& plan) {
    int best = -1;
    for (size_t k = 0; k < layout.widgets.size(); ++k)
        if (widget_type(layout.widgets[k]) == dash_widget_type::clock &&
            (best < 0 || plan.widgets[k].last_row < plan.widgets[size_t(best)].last_row))
            best = static_cast<int>(k);
    return best;
}

// A layout of that clock alone, as the file sets it: its fonts, its box, its style.
std::string clock_alone(const dash_layout& layout, const dash_widget& widget) {
    const auto& clock = std::get<dash_clock>(widget.fields);
    std::ostringstream yaml;
    yaml << "board: {index: 0, rotation: " << layout.rotation << "}\n";
    yaml << "fonts:\n";
    for (const dash_font& font : layout.fonts)
        yaml << "  " << font.name << ": \"" << (font.file.empty() ? font.fontconfig : font.file)
             << "\"\n";
    if (layout.fonts.empty()) yaml << "  {}\n";
    yaml << "widgets:\n  - {type: clock, x: " << widget.area.x << ", y: " << widget.area.y
         << ", width: " << widget.area.width << ", height: " << widget.area.height << ", format: \""
         << clock.format << "\", size: " << clock.style.size;
    if (!clock.style.font.empty()) yaml << ", font: " << clock.style.font;
    yaml << "}\n";
    return yaml.str();
}

bool render_figures(const dash_layout& layout) {
    render_values values = pinned(layout);
    run_engine engine;
    std::string error;
    if (!engine_open(&engine, layout, &error)) {
        fprintf(stderr, "dash_bench: %s\n", error.c_str());
        return false;
    }
    int64_t at = 1799152496000; // 2027-01-05T12:34:56Z
    // Once for the fonts and zones, as a run's first turn.
    engine_turn(&engine, at, values, {}, 0);
    const int rounds = 50;
    double start = now_ms();
    std::vector<std::string> notes;
    for (int k = 0; k < rounds; ++k) {
        for (const dash_widget& widget : layout.widgets)
            render_widget(layout, widget, values, at / 1000 + k, &engine.cache, &engine.canvas,
                          &notes);
        canvas_frame(&engine.canvas, layout.rotation, engine.frame.data(), &error);
    }
    double full = (now_ms() - start) / rounds;
    printf("full render of the layout into its frame: %.2f ms (goal <= 5 ms: %s)\n", full,
           verdict(full <= 5));

    dash_plan plan = plan_layout(layout);
    int clock = top_clock(layout, plan);
    if (clock < 0) {
        printf("no clock in the layout: the clock's figures are left out\n");
        return true;
    }
    std::vector<uint8_t> before = engine.frame;
    size_t bytes = 0;
    start = now_ms();
    for (int k = 1; k <= rounds; ++k) {
        render_widget(layout, layout.widgets[size_t(clock)], values, at / 1000 + k, &engine.cache,
                      &engine.canvas, &notes);
        canvas_frame(&engine.canvas, layout.rotation, engine.frame.data(), &error);
        bytes += quorl_changed_prefix(before.data(), engine.frame.data(), before.size());
        before.swap(engine.frame);
    }
    double update = (now_ms() - start) / rounds;
    printf("clock %s redrawn, made into the frame and compared: %.3f ms (goal <= 1 ms: %s); "
           "%zu bytes changed an update, its plan's prefix %u\n",
           layout.widgets[size_t(clock)].name.c_str(), update, verdict(update <= 1), bytes / rounds,
           plan.widgets[size_t(clock)].bytes);
    return true;
}

struct run_figures {
    bool ok = false;
    std::vector<size_t> frames; // bytes of each frame sent
    double seconds = 0, cpu_seconds = 0;
    // From the end of the start (fonts found, the first frame sent) to the stop: the process's
    // and its sender thread's, where the simulated board's own work is.
    double steady_seconds = 0, steady_cpu = 0, steady_sender = 0;
    long max_rss_kb = 0;
};

// A thread's time on a CPU so far, in seconds: schedstat's first field, in nanoseconds (the stat
// file's ticks are too coarse for a thread that works a millisecond a second).
double task_seconds(const fs::path& task) {
    std::ifstream schedstat(task / "schedstat");
    unsigned long long ns = 0;
    schedstat >> ns;
    return double(ns) / 1e9;
}

// The CPU seconds of the process's threads now, and of its thread named `name` (0 when none).
void cpu_now(pid_t pid, const std::string& name, double* process, double* thread) {
    *process = *thread = 0;
    std::error_code error;
    fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string called;
        std::getline(comm, called);
        double seconds = task_seconds(it->path());
        *process += seconds;
        if (called == name) *thread = seconds;
    }
}

// quorl-dash run --partial on `layout` for `seconds`, then SIGTERM; the board's trace and the
// child's own resource use.
run_figures run_for(const std::string& layout, double seconds, const fs::path& folder) {
    run_figures figures;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string trace = (folder / "trace").string(), err = (folder / "err").string();
    pid_t child = fork();
    if (child < 0) return figures;
    if (child == 0) {
        setenv("LD_LIBRARY_PATH", QUORL_SIMBOARD_DIR, 1);
        setenv("QUORL_SIM_DIR", (folder / "board").c_str(), 1);
        setenv("QUORL_SIM_TRACE", trace.c_str(), 1);
        setenv("QUORL_SIM_DELAY_US", std::to_string(block_delay_us).c_str(), 1);
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        execl(QUORL_DASH_EXE, QUORL_DASH_EXE, "run", layout.c_str(), "--partial",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    double start = now_ms(), warm = std::min(5.0, seconds / 4);
    std::this_thread::sleep_for(std::chrono::duration<double>(warm));
    double cpu_then = 0, sender_then = 0, cpu_end = 0, sender_end = 0;
    cpu_now(child, sender_thread_name, &cpu_then, &sender_then);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - warm));
    cpu_now(child, sender_thread_name, &cpu_end, &sender_end);
    figures.steady_seconds = seconds - warm;
    figures.steady_cpu = cpu_end - cpu_then;
    figures.steady_sender = sender_end - sender_then;
    kill(child, SIGTERM);
    int status = 0;
    struct rusage use = {};
    wait4(child, &status, 0, &use);
    figures.seconds = (now_ms() - start) / 1000;
    figures.cpu_seconds = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec +
                          use.ru_stime.tv_usec / 1e6;
    figures.max_rss_kb = use.ru_maxrss;
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    figures.frames = trace_frames(text.str());
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 143;
    if (!figures.ok) {
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        fprintf(stderr, "dash_bench: quorl-dash run ended with %d:\n%s", status,
                text.str().c_str());
    }
    return figures;
}

// The whole run's, then its steady state's without the sender thread, whose CPU here is mostly
// the simulated board's (its frame file, its screen.png), which a real board's bridge does not
// spend; the goal is held against that.
void print_use(const char* what, const run_figures& f, double cpu_goal) {
    double share = f.cpu_seconds / f.seconds * 100;
    double steady = (f.steady_cpu - f.steady_sender) / f.steady_seconds * 100;
    printf("%s: host CPU %.2f%% of a core over the whole %.0f s; after the start, without the "
           "sender thread, %.3f%% (goal <= %.1f%%: %s); peak RSS %.1f MB (goal <= 40 MB: %s)\n",
           what, share, f.seconds, steady, cpu_goal, verdict(steady <= cpu_goal),
           f.max_rss_kb / 1024.0, verdict(f.max_rss_kb <= 40 * 1024));
    printf("%s: the sender thread with the simulated board: %.2f%% after the start\n", what,
           f.steady_sender / f.steady_seconds * 100);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    std::string path;
    for (int k = 1; k < argc; ++k) {
        if (!strcmp(argv[k], "--seconds") && k + 1 < argc) {
            seconds = atof(argv[++k]);
        } else if (!strcmp(argv[k], "--layout") && k + 1 < argc) {
            path = argv[++k];
        } else {
            fprintf(stderr, "usage: dash_bench [--seconds N] [--layout FILE]\n");
            return 2;
        }
    }
    if (path.empty())
        path = fs::exists(QUORL_DASH_EXAMPLE) ? QUORL_DASH_EXAMPLE : QUORL_DASH_FALLBACK;
    if (seconds <= 0) seconds = 60;
    dash_layout layout;
    std::vector<layout_error> errors;
    if (!layout_read(path, &layout, &errors)) {
        fprintf(stderr, "dash_bench: %s\n", layout_error_text(path, errors[0]).c_str());
        return 1;
    }
    printf("layout %s: %zu widgets\n", path.c_str(), layout.widgets.size());
    if (!render_figures(layout)) return 1;

    fs::path folder = fs::temp_directory_path() / ("quorl-dash-bench-" + std::to_string(getpid()));
    dash_plan plan = plan_layout(layout);
    int clock = top_clock(layout, plan);
    printf("quorl-dash run --partial on the simulated board at the bus's pace (%u us a block), "
           "%.0f s a run:\n",
           block_delay_us, seconds);
    if (clock >= 0) {
        std::string alone = (folder.string() + "-clock.yaml");
        std::ofstream(alone) << clock_alone(layout, layout.widgets[size_t(clock)]);
        run_figures f = run_for(alone, seconds, folder);
        if (f.ok && f.frames.size() > 1) {
            size_t most = 0, sum = 0;
            for (size_t k = 1; k < f.frames.size(); ++k) {
                most = std::max(most, f.frames[k]);
                sum += f.frames[k];
            }
            uint32_t prefix = plan.widgets[size_t(clock)].bytes;
            double mean = double(sum) / double(f.frames.size() - 1);
            printf("  the clock alone: %zu updates after the first frame, %.0f bytes an update "
                   "(most %zu), its prefix %u: %.2fx (goal <= 1.1x: %s)\n",
                   f.frames.size() - 1, mean, most, prefix, double(most) / prefix,
                   verdict(most <= 1.1 * prefix));
            print_use("  the clock alone", f, 0.2);
        }
        fs::remove(alone);
    }
    run_figures f = run_for(path, seconds, folder);
    if (f.ok && !f.frames.empty()) {
        size_t total = 0;
        for (size_t k = 1; k < f.frames.size(); ++k) total += f.frames[k];
        double minutes = f.seconds / 60;
        double sent = double(total) / minutes,
               whole = double(f.frames.size() - 1) * 960000 / minutes;
        printf(
            "  the layout: %zu frames after the first, %.0f bytes a minute against %.0f in whole "
            "frames at the same rate (%.1f%%)\n",
            f.frames.size() - 1, sent, whole, whole > 0 ? sent / whole * 100 : 0.0);
        print_use("  the layout", f, 1.0);
    }
    fs::remove_all(folder);
    return 0;
}
