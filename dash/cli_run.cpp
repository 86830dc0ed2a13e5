// quorl-dash run: the engine over the real clock, the feed, libquorl's board and the stop
// signals.
#include "cli_common.h"
#include "commands.h"
#include "feed.h"
#include "message.h"
#include "plan.h"
#include "run.h"
#include "stop.h"
#include "watch.h"

#include <quorl.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <tuple>

using std::chrono::system_clock;

static int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               system_clock::now().time_since_epoch())
        .count();
}

// A frame stops after the block in flight once the run has ended. The sender's thread reads this
// flag, never the signal handler's, which only the main thread may share.
static int on_block(size_t, size_t, void* ended) {
    return static_cast<std::atomic<bool>*>(ended)->load();
}

static std::string open_failure(int status) {
    std::string why = quorl_status_text(status);
    if (status == QUORL_ERROR_NO_LIBRARY && *quorl_bridge_error())
        why += std::string(" (") + quorl_bridge_error() + ")";
    return why;
}

namespace {
// What the hooks share over a run.
struct run_context {
    feed* values = nullptr;
    feed_settings settings; // what the feed reads
    uint64_t seen = 0;      // readings taken so far
    run_sender* sender = nullptr;
    layout_watch watch;
    idle_reader* idle = nullptr;    // opened when first asked
    std::atomic<bool> ended{false}; // the loop returned: a frame in flight goes no further
};
} // namespace

// Whether two layouts read the same sources the same way, so that a reload keeps the feed: its
// commands are not run again before their time, and the graphs keep their history. (A system
// source's disk reader is the tests' alone: a layout never sets one.)
static bool same_feed(const feed_settings& a, const feed_settings& b) {
    auto fields = [](const source_field& f) {
        return std::tie(f.name, f.kind, f.pattern, f.group);
    };
    auto setup = [](const source_setup& s) {
        return std::tie(s.kind, s.name, s.interval, s.root, s.argv, s.shell, s.timeout, s.grace,
                        s.path);
    };
    if (a.history != b.history || a.stale_after != b.stale_after ||
        a.sources.size() != b.sources.size())
        return false;
    for (size_t k = 0; k < a.sources.size(); ++k) {
        const source_setup &x = a.sources[k], &y = b.sources[k];
        if (setup(x) != setup(y) || x.fields.size() != y.fields.size()) return false;
        for (size_t f = 0; f < x.fields.size(); ++f)
            if (fields(x.fields[f]) != fields(y.fields[f])) return false;
    }
    return true;
}

static bool restart_feed(run_context* run, const dash_layout& layout) {
    feed_settings settings = feed_settings_for(layout);
    if (same_feed(settings, run->settings)) return true;
    std::string error;
    feed* fresh = feed_start(settings, &error);
    if (!fresh) {
        cli_failed("the new layout's sources cannot be read (" + error +
                   "); the last good layout stays");
        return false;
    }
    feed_stop(run->values);
    run->values = fresh;
    run->settings = settings;
    run->seen = 0;
    return true;
}

static run_hooks hooks_of(run_context* run, bool watch) {
    run_hooks hooks;
    hooks.now = wall_ms;
    hooks.wait = [run](int64_t until) {
        // On the steady clock, woken early by a reading so that alerts are judged on it; never
        // longer than a stop's poll, so a wall clock set back holds nothing up.
        if (int64_t left = run_wait_ms(until, wall_ms()))
            feed_wait(run->values, run->seen, static_cast<double>(left) / 1000);
    };
    hooks.take = [run](render_values* values, std::vector<value_change>* changes) {
        run->seen = feed_take(run->values, values, changes);
    };
    hooks.idle = [run] {
        if (!run->idle) run->idle = idle_open();
        return idle_read(run->idle);
    };
    hooks.stopped = stop_status;
    hooks.post = [run](const std::vector<uint8_t>* frame, int attribute) {
        sender_post(run->sender, frame, attribute);
    };
    hooks.failed = [run] { return sender_failed(run->sender, nullptr); };
    if (watch) {
        hooks.reload = [run](dash_layout* layout) {
            return watch_poll(&run->watch, layout, stderr);
        };
        hooks.sources = [run](const dash_layout& layout) { return restart_feed(run, layout); };
    }
    return hooks;
}

static std::string totals_line(const sender_totals& t, double seconds) {
    char text[240];
    snprintf(text, sizeof text,
             "%lu frame%s sent, %lu skipped as unchanged, %llu bytes of %llu in whole frames, "
             "%lu attribute write%s, %.1f s",
             t.frames, t.frames == 1 ? "" : "s", t.skipped, t.bytes, t.whole, t.attributes,
             t.attributes == 1 ? "" : "s", seconds);
    return text;
}

int dash_run(const run_request& request) {
    dash_layout layout;
    if (!cli_layout_load(request.file, &layout)) return status_failed;
    if (request.board >= 0) layout.board = static_cast<unsigned>(request.board);
    // Short intervals that silently fall behind are what users of such screens complain of.
    if (!request.partial) {
        dash_plan plan = plan_layout(layout);
        if (plan.whole_load > 1) {
            char line[200];
            snprintf(line, sizeof line,
                     "without --partial every change is a whole frame: this layout asks %.0f%% "
                     "of the bus and will fall behind; with --partial, %.0f%%",
                     plan.whole_load * 100, plan.load * 100);
            cli_failed(line);
        }
    }
    run_engine engine;
    std::string error;
    if (!engine_open(&engine, layout, &error)) return cli_failed(request.file + ": " + error);
    stop_install();
    run_context run;
    run.watch = watch_start(request.file);
    run.settings = feed_settings_for(layout);
    run.values = feed_start(run.settings, &error);
    if (!run.values) return cli_failed(request.file + ": " + error);
    quorl_board* board = nullptr;
    int opened = quorl_open(layout.board, &board);
    if (opened != QUORL_OK) {
        feed_stop(run.values);
        return cli_failed("board " + std::to_string(layout.board) +
                          " cannot be opened: " + open_failure(opened));
    }
    sender_board to_board;
    to_board.write = [board, &run](const uint8_t* data, size_t bytes, size_t* sent) {
        return quorl_write_frame(board, data, bytes, sent, on_block, &run.ended);
    };
    to_board.attribute = [board](int attribute) { return quorl_set_attribute(board, attribute); };
    to_board.text = [](int status) { return std::string(quorl_status_text(status)); };
    run.sender = sender_start(to_board, request.partial);
    auto started = std::chrono::steady_clock::now();

    int status = run_loop(&engine, hooks_of(&run, request.watch), stderr);
    run.ended = true;
    std::string failure;
    if (sender_failed(run.sender, &failure))
        cli_failed("board " + std::to_string(layout.board) + ": " + failure);
    sender_totals totals = sender_stop(run.sender);
    feed_stop(run.values);
    idle_close(run.idle);
    quorl_close(board);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // After a failure its one line says it all.
    if (status != status_failed)
        fprintf(stderr, "quorl-dash: %s\n", totals_line(totals, seconds).c_str());
    return status;
}
