// A layout's sources read at their intervals, each on a worker thread of its own, so that a
// command that takes its time never holds up drawing nor another source; the values and each
// graph's history kept for whoever draws.
#ifndef QUORL_DASH_FEED_H
#define QUORL_DASH_FEED_H

#include "render.h"
#include "source.h"
#include "value.h"

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct feed;

struct feed_settings {
    std::vector<source_setup> sources;
    // Numbers kept for graphs, by value name: the last N readings.
    std::map<std::string, unsigned> history;
    // A fresh value not read again for this many of its source's intervals becomes stale.
    double stale_after = 3;
};

// The settings a layout's widgets need: its sources (the system's only when a widget or an
// alert names one of its values, since reading it costs a little every interval), and for each
// graph's value its `points` (its width when 0; the most where graphs share a value).
feed_settings feed_settings_for(const dash_layout& layout);

// Opens every source and starts reading them, each at once and then at its interval; null with
// *error (the source and what is wrong) when one cannot be opened.
feed* feed_start(const feed_settings& settings, std::string* error);
// Stops the workers (a command running is ended as its timeout would end it, so within its
// grace) and frees it; null is fine.
void feed_stop(feed* f);

// The values now and the histories into *out, and the changes of state since the last take
// (each to be logged once) into *changes, when not null. Gives the readings done so far.
uint64_t feed_take(feed* f, render_values* out, std::vector<value_change>* changes);
// Waits until more than `seen` readings are done (of any source) or `seconds` have gone by; true
// when they are.
bool feed_wait(feed* f, uint64_t seen, double seconds);

// The readings done so far of each source, in the order of settings.sources.
std::vector<uint64_t> feed_counts(feed* f);

// The clock the feed counts `now` on (a value's read_at): monotonic seconds.
double feed_clock();

#endif
