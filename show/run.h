// One run: the board opened once, frames sent (or skipped when unchanged), attributes set,
// each step held for its time, a log line a step, progress and a summary, then closed.
#ifndef QUORL_SHOW_RUN_H
#define QUORL_SHOW_RUN_H

#include "sequence.h"

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct show_settings {
    unsigned device = 0;
    double interval = 0;   // seconds a step stays unless it says otherwise
    int attribute = -1;    // set once the first frame is on the board; negative: none
    bool partial = false;  // send a changed frame only up to its last changed byte
    bool quiet = false;    // errors only
    bool progress = false; // a progress line per frame (standard error is a terminal)
    FILE* log = nullptr;   // a line per step, when not null
    std::string log_name;  // its name, for a message
    FILE* err = stderr;    // where messages, progress and the summary go
};

// The next thing to show, from a list or a stream.
struct show_item {
    std::string name;                            // as it is printed (report.h)
    const std::vector<uint8_t>* frame = nullptr; // QUORL_FRAME_BYTES, valid until the next
    double seconds = -1;                         // negative: the run's interval
    // An animation's frame: its own time, and whether another frame of it follows. The last
    // one stays for `seconds` when that is longer. Negative: a still.
    double own_seconds = -1;
    bool more = false;
    int attribute = -1;
    bool endless_pass = false; // the first step of a second or later pass, run until stopped
    unsigned long pass = 0;    // of a list, from 1; 0 for a stream
};
enum next_result { next_ready, next_end, next_failed, next_stopped };
// Fills *item, or says why there is none; *error holds a message's text for next_failed.
using show_next = std::function<next_result(show_item* item, std::string* error)>;

// One frame of a step: a still's, or one of an animation's, which come one after another.
struct step_frame {
    const std::vector<uint8_t>* frame = nullptr; // valid until the next get
    double seconds = -1; // an animation frame's own time; negative for a still
    bool more = false;   // another frame of the step follows
};
// Where a list's frames come from: `get` gives frame `sub` (from 0) of step k, or why there is
// none (next_failed with the message, next_stopped); `ahead`, when set, is told the step and
// frame that will be asked for next, to make it early.
struct step_frames {
    std::function<next_result(size_t step, unsigned sub, step_frame* frame, std::string* error)>
        get;
    std::function<void(size_t step, unsigned sub)> ahead;
};
// The steps of a list `passes` times (0: until stopped).
show_next list_source(const std::vector<show_step>& steps, const step_frames& frames,
                      unsigned long passes);
// The same, their frames all made already, by source.
show_next list_source(const std::vector<show_step>& steps,
                      const std::map<std::string, std::vector<uint8_t>>& frames,
                      unsigned long passes);
// Frames from `fd` after `first`, the one already read.
show_next stream_source(int fd, std::vector<uint8_t> first);

// A pass of a list that writes nothing to the board and waits less than this, in seconds, is
// held until this long has gone by since it started; and since every pass after it is the
// same, one log line says so in place of theirs. Under --forever it is held until stopped.
constexpr double idle_pass_seconds = 0.05;

// Runs to the end of `next`: 0 when all was shown, 1 after a failure (one message line),
// or the stop status when asked to stop.
int show_run(const show_settings& settings, const show_next& next);

// Sets settings.attribute alone, no frame sent: 0 once the board took it, 1 after one line
// saying why not; the log, when there is one, gets a line with the source "--attribute".
int show_attribute(const show_settings& settings);

// Why a board did not open, or why a listing found no bridge: the status's text, with the
// bridge's own reason when there is no library.
std::string board_failure(int status);

#endif
