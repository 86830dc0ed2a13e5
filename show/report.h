// What a run tells: the log's lines, the progress line on a terminal, the closing summary.
#ifndef QUORL_SHOW_REPORT_H
#define QUORL_SHOW_REPORT_H

#include "message.h"

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <string>

// `text` as it is printed: a NUL byte, which would end it there, written as \0.
std::string printable(const std::string& text);

// One log line: time, source, bytes sent, result, separated by tabs (a source may hold
// blanks), ending in a line break.
std::string log_line(std::chrono::system_clock::time_point when, const std::string& source,
                     size_t bytes, const std::string& result);

// One frame's progress, to be redrawn in place: name, bytes, a bar, the rate in decimal units
// (kB/s, MB/s) and the time the frame's rest takes at that rate.
std::string progress_line(const std::string& name, size_t sent, size_t total, double seconds);

struct show_totals {
    unsigned long sent = 0, skipped = 0; // frames sent, frames not sent as unchanged
    uint64_t bytes = 0;                  // bytes the board confirmed
    uint64_t whole = 0;                  // bytes had every frame handled gone whole
    double seconds = 0;
};
// "quorl-show: 3 frames sent, 1 skipped as unchanged, ..." with no line break.
std::string summary_line(const show_totals& totals);

#endif
