// quorl-dash run: a layout kept on the board. The scheduling is a pure function of the layout,
// the time and when each widget was last drawn; one turn draws what is due and makes the frame;
// a sender thread owns the board and sends the newest frame, only what changed.
#ifndef QUORL_DASH_RUN_H
#define QUORL_DASH_RUN_H

#include "blank.h"
#include "layout.h"
#include "render.h"

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

// Times are milliseconds since the epoch (UTC), on the wall clock that clocks show.
constexpr int64_t run_never = INT64_MAX;
constexpr int64_t run_not_drawn = INT64_MIN;

// A widget is due when the wall clock reaches the next multiple of its interval after its last
// draw (UTC: each second, each minute), so a clock's time changes when it should and widgets of
// one interval go out in one frame; at once when never drawn; rect and line never (render_open
// draws them with the background).
int64_t widget_due(const dash_widget& widget, int64_t drawn);
// The widgets to draw at `now`: those due by then, and those other than clocks due within
// `early` of it, which would otherwise need a send of their own just after this one.
std::vector<size_t> widgets_due(const dash_layout& layout, const std::vector<int64_t>& drawn,
                                int64_t now, int64_t early);
// The earliest time a widget is due; run_never when none ever is.
int64_t next_due(const dash_layout& layout, const std::vector<int64_t>& drawn);

// What one run keeps between its turns.
struct run_engine {
    dash_layout layout;
    draw_canvas canvas;
    render_cache cache;
    std::vector<int64_t> drawn;       // a widget's last draw, or run_not_drawn
    std::vector<uint8_t> frame;       // the last frame made
    std::vector<int64_t> alert_since; // when an alert's condition began to hold
    std::set<std::string> notes_told; // what render_widget said, said once
    bool blank = false;
    bool framed = false; // a frame made since the engine opened
};

// The engine for `layout`, its canvas ready and nothing drawn; false with *error.
bool engine_open(run_engine* engine, const dash_layout& layout, std::string* error);

struct turn_result {
    std::vector<size_t> drawn; // the widgets drawn
    bool frame = false;        // engine->frame holds a new picture
    int attribute = 0;         // what the board should be under
    bool blank = false;
    int64_t next = run_never;       // when the next turn is due
    std::vector<std::string> notes; // new lines to log
    std::string error;              // the frame could not be made
};

// One turn at `now` with the values as they are: blanking and alerts judged, then, unless the
// board is blank, the widgets due drawn and the frame made. While blank nothing is drawn or sent:
// when the picture comes back the attribute goes first and then what changed meanwhile.
turn_result engine_turn(run_engine* engine, int64_t now, const render_values& values,
                        const idle_status& idle, int64_t early);

// What the loop reaches outside itself; faked in tests.
struct run_hooks {
    std::function<int64_t()> now;            // the wall clock
    std::function<void(int64_t until)> wait; // until then, or a reading, or a stop
    std::function<void(render_values*, std::vector<value_change>*)> take; // the values now
    std::function<idle_status()> idle; // called every idle_poll_ms at most
    std::function<int()> stopped;      // a stop's status, or 0
    // The frame (null: none new) and the attribute wanted, to the sender; its failure status.
    std::function<void(const std::vector<uint8_t>* frame, int attribute)> post;
    std::function<int()> failed;
    // --watch: a new good layout when the file changed (its errors printed once otherwise).
    std::function<bool(dash_layout* layout)> reload;
    // --watch: the sources of a new layout that can be drawn started in place of the old ones;
    // false (its line said) keeps the old layout and sources.
    std::function<bool(const dash_layout& layout)> sources;
    int64_t early = 20; // widgets due this soon after a turn join it (see widgets_due)
};

constexpr int64_t idle_poll_ms = 2000;
constexpr int64_t stop_poll_ms = 200; // how long a wait may be, so that a stop is seen

// How long a wait for `until` at `now` lasts: up to stop_poll_ms, whatever the wall clock did
// since `until` was set.
int64_t run_wait_ms(int64_t until, int64_t now);

// Turns until a stop (its status) or a failure (1, its line said by whoever failed); value
// changes and notes logged once on `err`.
int run_loop(run_engine* engine, const run_hooks& hooks, FILE* err);

// Whether a change of a value's state is logged: a failure, a value gone stale, one back from a
// failure; not a new value that comes fresh, nor a rate's first reading, stale by nature.
bool value_change_told(const value_change& change);
// Its line: "value cpu.percent failed: cannot read ...", "value cpu.percent fresh again".
std::string value_change_text(const value_change& change);

// The sender: a thread of its own owns the board. One slot, the newest frame wins; a frame is
// compared with what the board holds and sent as the prefix down to its last changed byte with
// `partial`, whole when anything changed without it. An attribute different from the board's
// goes first, as one register write.
struct sender_board {
    std::function<int(const uint8_t* data, size_t bytes, size_t* sent)> write; // quorl status
    std::function<int(int attribute)> attribute;                               // quorl status
    std::function<std::string(int status)> text; // a status in a message
};
struct sender_totals {
    unsigned long frames = 0, skipped = 0, attributes = 0;
    unsigned long long bytes = 0, whole = 0; // sent, and what whole frames would have been
};
struct run_sender;
// The sender thread's name, where the system names threads.
constexpr const char* sender_thread_name = "dash-sender";
run_sender* sender_start(const sender_board& board, bool partial);
// The frame (null: none new), copied into the slot in place of one not taken yet, and the
// attribute wanted.
void sender_post(run_sender* sender, const std::vector<uint8_t>* frame, int attribute);
// Waits until all posted is on the board, or failed (tests).
void sender_drain(run_sender* sender);
// 0 while all went out, else 1 with *message (a stop in flight is not a failure).
int sender_failed(run_sender* sender, std::string* message);
// Waits for the send in flight (a stop cancels it after its block), then ends the thread.
sender_totals sender_stop(run_sender* sender);

#endif
