// The run's scheduling, its turns and its loop; the sender is in run_sender.cpp.
#include "run.h"

#include "alert.h"
#include "message.h"
#include "watch.h"

#include <quorl.h>

#include <algorithm>

static bool drawn_once(const dash_widget& widget) {
    dash_widget_type type = widget_type(widget);
    return type == dash_widget_type::rect || type == dash_widget_type::line ||
           widget.interval.count() <= 0;
}

static bool is_clock(const dash_widget& widget) {
    return widget_type(widget) == dash_widget_type::clock;
}

int64_t widget_due(const dash_widget& widget, int64_t drawn) {
    if (drawn_once(widget)) return run_never;
    if (drawn == run_not_drawn) return run_not_drawn;
    int64_t interval = widget.interval.count();
    // The next multiple of the interval after the draw, on the wall clock: a clock's text changes
    // then, and widgets of one interval fall due together, into one frame.
    int64_t steps = drawn / interval - (drawn % interval < 0 ? 1 : 0);
    return (steps + 1) * interval;
}

std::vector<size_t> widgets_due(const dash_layout& layout, const std::vector<int64_t>& drawn,
                                int64_t now, int64_t early) {
    std::vector<size_t> due;
    for (size_t k = 0; k < layout.widgets.size(); ++k) {
        const dash_widget& widget = layout.widgets[k];
        int64_t at = widget_due(widget, k < drawn.size() ? drawn[k] : run_not_drawn);
        if (at == run_never) continue;
        // A clock drawn early would show the time before.
        if (at <= now || (!is_clock(widget) && at - early <= now)) due.push_back(k);
    }
    return due;
}

int64_t next_due(const dash_layout& layout, const std::vector<int64_t>& drawn) {
    int64_t next = run_never;
    for (size_t k = 0; k < layout.widgets.size(); ++k)
        next = std::min(next,
                        widget_due(layout.widgets[k], k < drawn.size() ? drawn[k] : run_not_drawn));
    return next;
}

// The layout and its canvas, made by render_open, in the engine with nothing drawn.
static void engine_adopt(run_engine* engine, const dash_layout& layout, draw_canvas canvas) {
    engine->layout = layout;
    engine->canvas = std::move(canvas);
    engine->drawn.assign(layout.widgets.size(), run_not_drawn);
    engine->frame.assign(QUORL_FRAME_BYTES, 0);
    engine->alert_since.clear();
    engine->notes_told.clear();
    engine->framed = false;
    // Fonts opened and zones read stay; a font's name may mean another file now.
    engine->cache.font_files.clear();
}

bool engine_open(run_engine* engine, const dash_layout& layout, std::string* error) {
    draw_canvas canvas;
    if (!render_open(layout, &canvas, error)) return false;
    engine_adopt(engine, layout, std::move(canvas));
    return true;
}

// The start of the minute after `now`, when a blank window may begin or end.
static int64_t next_minute(int64_t now) { return (now / 60000 + 1) * 60000; }

turn_result engine_turn(run_engine* engine, int64_t now, const render_values& values,
                        const idle_status& idle, int64_t early) {
    turn_result turn;
    const dash_layout& layout = engine->layout;
    turn.blank =
        (!layout.blank.empty() && blank_window_at(layout.blank, local_minute(now / 1000))) ||
        idle_blank(layout.blank_when_idle, idle);
    int64_t alert_wake = run_never;
    int alert = alerts_judge(layout.alerts, values.current, now, &engine->alert_since, &alert_wake);
    turn.attribute = turn.blank   ? QUORL_ATTR_NOT_DISPLAY
                     : alert >= 0 ? alert
                                  : QUORL_ATTR_NO_CHANGE;
    engine->blank = turn.blank;
    turn.next = alert_wake;
    if (!layout.blank.empty()) turn.next = std::min(turn.next, next_minute(now));
    if (turn.blank) return turn;

    // A draw later than a turn could make it: the wall clock was set back, and waiting for the
    // next multiple after that draw would hold the widget still for as long.
    for (int64_t& drawn : engine->drawn)
        if (drawn != run_not_drawn && drawn > now + std::max<int64_t>(early, 0))
            drawn = run_not_drawn;
    turn.drawn = widgets_due(layout, engine->drawn, now, early);
    std::vector<std::string> notes;
    for (size_t k : turn.drawn) {
        render_widget(layout, layout.widgets[k], values, now / 1000, &engine->cache,
                      &engine->canvas, &notes);
        // One that joined early counts as drawn at its time, else it would fall due again then.
        engine->drawn[k] = std::max(now, widget_due(layout.widgets[k], engine->drawn[k]));
    }
    for (const std::string& note : notes)
        if (engine->notes_told.insert(note).second) turn.notes.push_back(note);
    // The first turn frames even a layout of rect and line alone, drawn with the background.
    if (!turn.drawn.empty() || !engine->framed) {
        if (!canvas_frame(&engine->canvas, layout.rotation, engine->frame.data(), &turn.error))
            return turn;
        turn.frame = engine->framed = true;
    }
    turn.next = std::min(turn.next, next_due(layout, engine->drawn));
    return turn;
}

bool value_change_told(const value_change& change) {
    switch (change.after) {
    case value_failed:
        return true;
    case value_stale: // a rate's first reading is stale: that is no news
        return change.known_before;
    case value_fresh:
        return change.known_before && change.before == value_failed;
    }
    return true;
}

std::string value_change_text(const value_change& change) {
    std::string text = "value " + change.name + " ";
    if (change.after == value_fresh) return text + "fresh again";
    text += value_state_name(change.after);
    return change.reason.empty() ? text : text + ": " + change.reason;
}

static void say(FILE* err, const std::string& line) {
    fprintf(err, "quorl-dash: %s\n", message_readable(line).c_str());
}

// --watch: the new layout in the engine, its fonts kept; the last good one and its sources stay
// when the new one cannot be drawn or its sources cannot be started.
static void reload(run_engine* engine, const dash_layout& layout, const run_hooks& hooks,
                   FILE* err) {
    if (layout.board != engine->layout.board)
        say(err, "the layout now names board " + std::to_string(layout.board) +
                     "; the run stays on board " + std::to_string(engine->layout.board) +
                     " until it is started again");
    dash_layout kept = layout;
    kept.board = engine->layout.board;
    std::string error;
    draw_canvas canvas;
    if (!render_open(kept, &canvas, &error)) {
        say(err, "the new layout cannot be drawn (" + error + "); the last good one stays");
        return;
    }
    if (hooks.sources && !hooks.sources(kept)) return;
    engine_adopt(engine, kept, std::move(canvas));
    say(err, "layout read again");
}

int64_t run_wait_ms(int64_t until, int64_t now) {
    if (until <= now) return 0;
    return until - now < stop_poll_ms ? until - now : stop_poll_ms;
}

int run_loop(run_engine* engine, const run_hooks& hooks, FILE* err) {
    render_values values;
    std::vector<value_change> changes;
    idle_status idle;
    int64_t idle_read_at = run_not_drawn, watch_at = run_not_drawn;
    bool idle_told = false;
    for (;;) {
        if (int status = hooks.stopped()) return status;
        if (hooks.failed()) return 1;
        int64_t now = hooks.now();
        if (hooks.reload && (watch_at == run_not_drawn || now - watch_at >= watch_poll_ms)) {
            watch_at = now;
            dash_layout layout;
            if (hooks.reload(&layout)) reload(engine, layout, hooks, err);
        }
        changes.clear();
        hooks.take(&values, &changes);
        for (const value_change& change : changes)
            if (value_change_told(change)) say(err, value_change_text(change));
        bool idle_asked = engine->layout.blank_when_idle.has_value() && hooks.idle;
        if (idle_asked && (idle_read_at == run_not_drawn || now - idle_read_at >= idle_poll_ms)) {
            idle_read_at = now;
            idle = hooks.idle();
            if (!idle.known && !idle_told) say(err, "blank_when_idle: " + idle.why + "; not idle");
            idle_told |= !idle.known;
        }
        turn_result turn = engine_turn(engine, now, values, idle, hooks.early);
        for (const std::string& note : turn.notes) say(err, note);
        if (!turn.error.empty()) {
            say(err, "the frame cannot be made: " + turn.error);
            return 1;
        }
        hooks.post(turn.frame ? &engine->frame : nullptr, turn.attribute);
        int64_t until = std::min(turn.next, now + stop_poll_ms);
        if (hooks.reload) until = std::min(until, watch_at + watch_poll_ms);
        if (idle_asked) until = std::min(until, idle_read_at + idle_poll_ms);
        hooks.wait(until);
    }
}
