/*
 * Completes each platform reading with the names that have dropped out since the one before, and
 * turns running counters into rates. The previous names and counters live in *state, so successive
 * readings must share one state.
 */
#include "source_system.h"

#include <algorithm>

std::vector<value> system_read(system_state* state, double now) {
    std::vector<value> values = system_read_platform(state, now);
    std::vector<std::string> names;
    for (const value& v : values) names.push_back(v.name);
    std::sort(names.begin(), names.end());
    // A disk unplugged, a sensor gone: its widgets say so rather than keep the old figure.
    for (const std::string& name : state->last_names)
        if (!std::binary_search(names.begin(), names.end(), name)) {
            values.push_back(value_missing(name, value_failed, "not reported any more", now));
            // A device that comes back starts afresh, not with a rate averaged over its absence.
            state->counters.erase(name);
        }
    state->last_names = std::move(names);
    return values;
}

value system_rate(system_state* state, const std::string& name, uint64_t count, double now) {
    auto found = state->counters.find(name);
    value v;
    if (found == state->counters.end())
        v = value_missing(name, value_stale, "a rate needs a second reading", now);
    else if (count < found->second.count)
        v = value_missing(name, value_stale, "the counter went back", now);
    else if (now <= found->second.at)
        v = value_missing(name, value_stale, "no time since the last reading", now);
    else
        v = value_number(name, (count - found->second.count) / (now - found->second.at), now);
    // Replaced in every case: a counter going from 900 to 100 gives one stale value, and 400 two
    // seconds later gives 150 a second.
    state->counters[name] = counter_reading{count, now};
    return v;
}
