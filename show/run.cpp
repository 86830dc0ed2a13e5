#include "run.h"

#include "report.h"
#include "stop.h"
#include "stream.h"

#include <quorl.h>

#include <errno.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

using std::chrono::steady_clock;
using std::chrono::system_clock;

show_next list_source(const std::vector<show_step>& steps, const step_frames& frames,
                      unsigned long passes) {
    size_t at = 0;
    unsigned sub = 0; // the frame of an animation's step
    unsigned long pass = 0;
    return [=, &steps](show_item* item, std::string* error) mutable {
        if (stop_status()) return next_stopped;
        if (at == steps.size()) {
            at = 0;
            ++pass;
        }
        if (passes && pass == passes) return next_end;
        const show_step& step = steps[at];
        step_frame got;
        next_result result = frames.get(at, sub, &got, error);
        if (result != next_ready) return result;
        bool first = at == 0 && sub == 0;
        item->name = printable(step.source);
        if (got.seconds >= 0) item->name += ":" + std::to_string(sub + 1);
        // A step's attribute once its first frame is on the board.
        item->attribute = sub == 0 ? step.attribute : -1;
        if (got.more) {
            ++sub;
        } else {
            ++at;
            sub = 0;
        }
        if (frames.ahead && (got.more || at < steps.size() || passes == 0 || pass + 1 < passes))
            frames.ahead(at < steps.size() ? at : 0, sub);
        item->frame = got.frame;
        item->seconds = step.seconds;
        item->own_seconds = got.seconds;
        item->more = got.more;
        item->endless_pass = passes == 0 && pass > 0 && first;
        item->pass = pass + 1;
        return next_ready;
    };
}

show_next list_source(const std::vector<show_step>& steps,
                      const std::map<std::string, std::vector<uint8_t>>& frames,
                      unsigned long passes) {
    step_frames made;
    made.get = [&steps, &frames](size_t step, unsigned, step_frame* frame, std::string*) {
        frame->frame = &frames.at(steps[step].source);
        return next_ready;
    };
    return list_source(steps, made, passes);
}

show_next stream_source(int fd, std::vector<uint8_t> first) {
    auto frame = std::make_shared<std::vector<uint8_t>>(std::move(first));
    unsigned long count = 0;
    return [=](show_item* item, std::string* error) mutable {
        if (count > 0) {
            size_t got = 0;
            switch (stream_read(fd, frame->data(), frame->size(), &got, error)) {
            case read_frame:
                break;
            case read_end:
                return next_end;
            case read_stopped:
                return next_stopped;
            case read_short:
                *error = "-: frame " + std::to_string(count + 1) + " ends after " +
                         std::to_string(got) + " of " + std::to_string(frame->size()) +
                         " bytes; not sent";
                return next_failed;
            case read_failed:
                *error = "-: frame " + std::to_string(count + 1) + " cannot be read: " + *error;
                return next_failed;
            }
        }
        item->name = "-:" + std::to_string(++count);
        item->frame = frame.get();
        return next_ready;
    };
}

static double since(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// Waits until `deadline` unless a stop comes first.
static void wait_until(steady_clock::time_point deadline) {
    while (!stop_status()) {
        auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(
            std::min<steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

struct progress_state {
    const show_settings* settings;
    const std::string* name;
    steady_clock::time_point start, drawn;
};

static void draw(progress_state* state, size_t sent, size_t total, bool last) {
    fprintf(state->settings->err, "\r%s%s",
            progress_line(*state->name, sent, total, since(state->start)).c_str(),
            last ? "\n" : "");
    fflush(state->settings->err);
    state->drawn = steady_clock::now();
}

static int on_block(size_t sent, size_t total, void* user) {
    auto* state = static_cast<progress_state*>(user);
    // The last block's line is drawn once the frame's outcome is known.
    if (state->settings->progress && sent < total &&
        steady_clock::now() - state->drawn > std::chrono::milliseconds(100))
        draw(state, sent, total, false);
    return stop_status() != 0;
}

// What one run keeps between its steps.
struct run_state {
    quorl_board* board = nullptr;
    std::vector<uint8_t> last; // what the board holds, once a frame was sent
    bool attribute_done = false;
    show_totals totals;
    unsigned long pass = 0;        // of the item in hand
    unsigned long pass_writes = 0; // frames sent and attributes set in it
    double pass_seconds = 0;       // its steps' times
    steady_clock::time_point pass_started;
    bool unchanged_untold = false; // a pass changed nothing: unchanged steps are not told
    std::string showing;           // the item in hand, for a message
    std::string log_error;         // why the log could not be written, once it could not
};

// Appends a log line; a write that fails is kept in run->log_error, and nothing more is
// written after it.
static void log_write(const show_settings& settings, run_state* run, system_clock::time_point when,
                      const std::string& source, size_t bytes, const std::string& result) {
    if (!settings.log || !run->log_error.empty()) return;
    if (fputs(log_line(when, source, bytes, result).c_str(), settings.log) == EOF ||
        fflush(settings.log) == EOF)
        run->log_error = strerror(errno);
}

static void log_step(const show_settings& settings, run_state* run, system_clock::time_point when,
                     const show_item& item, size_t bytes, const std::string& result) {
    if (result == "unchanged" && run->unchanged_untold) return;
    run->unchanged_untold = false;
    log_write(settings, run, when, item.name, bytes, result);
}

// Shows one item, due to stay `seconds`; 0 to go on, 1 after a failure, the stop status when
// stopped mid-frame.
static int show_item_now(const show_settings& settings, run_state* run, const show_item& item,
                         steady_clock::time_point start, double seconds) {
    system_clock::time_point when = system_clock::now();
    const std::vector<uint8_t>& frame = *item.frame;
    size_t bytes = run->last.empty()
                       ? frame.size()
                       : quorl_changed_prefix(run->last.data(), frame.data(), frame.size());
    if (bytes > 0 && !settings.partial) bytes = frame.size();
    std::string result = "ok";
    size_t sent = 0;
    run->totals.whole += frame.size();
    if (bytes == 0) {
        ++run->totals.skipped;
        result = "unchanged";
        if (settings.progress && !run->unchanged_untold)
            fprintf(settings.err, "%s unchanged\n", item.name.c_str());
    } else {
        progress_state progress = {&settings, &item.name, start, start};
        int status = quorl_write_frame(run->board, frame.data(), bytes, &sent, on_block, &progress);
        run->totals.bytes += sent;
        if (settings.progress) draw(&progress, sent, bytes, true);
        if (status == QUORL_ERROR_CANCELLED) {
            log_step(settings, run, when, item, sent, "interrupted");
            return stop_status() ? stop_status() : stop_by_interrupt;
        }
        if (status != QUORL_OK) {
            fprintf(settings.err, "quorl-show: %s: %llu of %llu bytes sent: %s\n",
                    item.name.c_str(), static_cast<unsigned long long>(sent),
                    static_cast<unsigned long long>(bytes), quorl_status_text(status));
            log_step(settings, run, when, item, sent,
                     std::string("failed: ") + quorl_status_text(status));
            return 1;
        }
        ++run->totals.sent;
        ++run->pass_writes;
        run->last = frame;
        // An animation's frame whose send took longer than it was to stay.
        double took = since(start);
        if (item.own_seconds >= 0 && took > seconds)
            result += ", late by " + std::to_string(lround((took - seconds) * 1000)) + " ms";
    }
    // The run's attribute once, after the first frame, unless the step brings its own.
    int attribute = item.attribute;
    if (!run->attribute_done && attribute < 0) attribute = settings.attribute;
    run->attribute_done = true;
    if (attribute >= 0 && stop_status()) {
        log_step(settings, run, when, item, sent, result + ", attribute not set: interrupted");
        return stop_status();
    }
    if (attribute >= 0) {
        int status = quorl_set_attribute(run->board, attribute);
        const char* name = quorl_attribute_name(attribute);
        if (status != QUORL_OK) {
            fprintf(settings.err, "quorl-show: %s: attribute %s not set: %s\n", item.name.c_str(),
                    name, quorl_status_text(status));
            log_step(settings, run, when, item, sent,
                     std::string("failed: attribute ") + name + ": " + quorl_status_text(status));
            return 1;
        }
        ++run->pass_writes;
        result += std::string(", attribute ") + name;
    }
    log_step(settings, run, when, item, sent, result);
    return 0;
}

// Between a pass and the next, whose first item is `next`: a pass that wrote nothing and hardly
// waited would repeat itself at full speed, and so would every pass after it, since the board
// already shows what they show. False when a stop came.
static bool pass_end(const show_settings& settings, run_state* run, const show_item& next) {
    if (run->pass_writes == 0 && run->pass_seconds < idle_pass_seconds) {
        if (!run->unchanged_untold) {
            log_write(settings, run, system_clock::now(), "pass " + std::to_string(next.pass), 0,
                      "unchanged as pass " + std::to_string(run->pass) +
                          " and every pass after it, not logged");
            run->unchanged_untold = true;
        }
        // Nothing will change until the run is stopped.
        wait_until(next.endless_pass
                       ? steady_clock::time_point::max()
                       : run->pass_started + std::chrono::duration_cast<steady_clock::duration>(
                                                 std::chrono::duration<double>(idle_pass_seconds)));
    }
    return !stop_status();
}

// The steps to the end of `next`, or to a failure or a stop: 0, 1 or the stop status.
static int run_steps(const show_settings& settings, const show_next& next, run_state* run) {
    for (;;) {
        show_item item;
        std::string error;
        next_result got = next(&item, &error);
        if (got == next_end || got == next_stopped) return 0;
        if (got == next_failed) {
            fprintf(settings.err, "quorl-show: %s\n", printable(error).c_str());
            return 1;
        }
        if (item.pass != run->pass) {
            if (run->pass > 0 && !pass_end(settings, run, item)) return 0;
            run->pass = item.pass;
            run->pass_writes = 0;
            run->pass_seconds = 0;
            run->pass_started = steady_clock::now();
        }
        run->showing = item.name;
        double seconds = item.seconds >= 0 ? item.seconds : settings.interval;
        if (item.own_seconds >= 0)
            seconds = item.more ? item.own_seconds : std::max(item.own_seconds, seconds);
        steady_clock::time_point start = steady_clock::now();
        int result = show_item_now(settings, run, item, start, seconds);
        run->showing.clear();
        // Once the step in progress is done: the log would lose the lines that follow.
        if (!run->log_error.empty()) {
            fprintf(settings.err, "quorl-show: %s: the log cannot be written: %s\n",
                    settings.log_name.c_str(), run->log_error.c_str());
            return 1;
        }
        if (result != 0) return result;
        run->pass_seconds += seconds;
        wait_until(start + std::chrono::duration_cast<steady_clock::duration>(
                               std::chrono::duration<double>(seconds)));
    }
}

// The board of `settings`, open; false after saying why it is not.
static bool board_open(const show_settings& settings, quorl_board** board) {
    int status = quorl_open(settings.device, board);
    if (status == QUORL_OK) return true;
    fprintf(settings.err, "quorl-show: board %u cannot be opened: %s\n", settings.device,
            board_failure(status).c_str());
    return false;
}

std::string board_failure(int status) {
    std::string why = quorl_status_text(status);
    if (status == QUORL_ERROR_NO_LIBRARY && *quorl_bridge_error())
        why += std::string(" (") + quorl_bridge_error() + ")";
    return why;
}

int show_attribute(const show_settings& settings) {
    run_state run;
    if (!board_open(settings, &run.board)) return 1;
    system_clock::time_point when = system_clock::now();
    const char* name = quorl_attribute_name(settings.attribute);
    int status = quorl_set_attribute(run.board, settings.attribute);
    quorl_close(run.board);
    std::string result = std::string("ok, attribute ") + name;
    if (status != QUORL_OK) {
        fprintf(settings.err, "quorl-show: attribute %s not set: %s\n", name,
                quorl_status_text(status));
        result = std::string("failed: attribute ") + name + ": " + quorl_status_text(status);
    }
    log_write(settings, &run, when, "--attribute", 0, result);
    if (!run.log_error.empty()) {
        fprintf(settings.err, "quorl-show: %s: the log cannot be written: %s\n",
                settings.log_name.c_str(), run.log_error.c_str());
        return 1;
    }
    return status == QUORL_OK ? 0 : 1;
}

int show_run(const show_settings& settings, const show_next& next) {
    run_state run;
    if (!board_open(settings, &run.board)) return 1;
    steady_clock::time_point opened = steady_clock::now();
    int result = 0;
    try {
        result = run_steps(settings, next, &run);
    } catch (const std::bad_alloc&) {
        // Closed as after any failure.
        fprintf(settings.err, "quorl-show: not enough memory%s%s\n",
                run.showing.empty() ? "" : " for ", run.showing.c_str());
        result = 1;
    }
    quorl_close(run.board);
    run.totals.seconds = since(opened);
    if (result == 0) result = stop_status();
    if (result != 1 && !settings.quiet)
        fprintf(settings.err, "%s\n", summary_line(run.totals).c_str());
    return result;
}
