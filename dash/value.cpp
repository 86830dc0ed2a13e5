/*
 * Builds values in their three states and keeps a set of them by name, reporting what changed. The
 * value_* builders start from made, which stamps state and time. values_merge replaces a name's
 * entry with its new reading, and values_expire later ages fresh entries in the same set. Both
 * pass the old and new value through note_change, so a lasting state is told once, not at each
 * reading. Times are the caller's `now`; no clock is read here.
 */
#include "value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

const char* value_state_name(value_state state) {
    switch (state) {
    case value_fresh:
        return "fresh";
    case value_stale:
        return "stale";
    case value_failed:
        return "failed";
    }
    return "?";
}

static value made(const std::string& name, value_state state, double now) {
    value v;
    v.name = name;
    v.state = state;
    v.read_at = now;
    return v;
}

value value_number(const std::string& name, double number, double now) {
    value v = made(name, value_fresh, now);
    v.numeric = true;
    v.number = number;
    char text[32];
    // Fifteen significant digits keep 0.1 as "0.1", where seventeen would show the double's
    // rounding tail.
    snprintf(text, sizeof text, "%.15g", number);
    v.text = text;
    return v;
}

value value_text(const std::string& name, const std::string& text, double now) {
    value v = made(name, value_fresh, now);
    v.text = text;
    return v;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

value value_parsed(const std::string& name, const std::string& text, double now) {
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first])) ++first;
    while (last > first && is_blank(text[last - 1])) --last;
    std::string trimmed = text.substr(first, last - first);
    // strtod takes "nan", "inf" and hex too: a dashboard's number is plain decimal.
    bool plain =
        !trimmed.empty() && trimmed.find_first_not_of("+-.0123456789eE") == std::string::npos;
    if (plain) {
        char* end = nullptr;
        double number = strtod(trimmed.c_str(), &end);
        // "1-2" passes the character test but strtod stops at the minus, and "1e999" overflows to
        // infinity: both stay strings.
        if (end == trimmed.c_str() + trimmed.size() && std::isfinite(number)) {
            value v = value_number(name, number, now);
            // Keeps "1.50" as it was read; value_number would show 1.5.
            v.text = trimmed;
            return v;
        }
    }
    return value_text(name, text, now);
}

value value_missing(const std::string& name, value_state state, const std::string& reason,
                    double now) {
    value v = made(name, state, now);
    v.reason = reason;
    return v;
}

static void note_change(std::vector<value_change>* changes, const value* before,
                        const value& after) {
    // A new number or text with the same state and reason is no change.
    if (before && before->state == after.state && before->reason == after.reason) return;
    value_change change;
    change.name = after.name;
    change.known_before = before != nullptr;
    if (before) change.before = before->state;
    change.after = after.state;
    change.reason = after.reason;
    changes->push_back(change);
}

std::vector<value_change> values_merge(value_set* set, const std::vector<value>& read) {
    std::vector<value_change> changes;
    for (const value& v : read) {
        auto found = set->find(v.name);
        // Must precede the assignment below, which overwrites the old value that found points to.
        note_change(&changes, found == set->end() ? nullptr : &found->second, v);
        (*set)[v.name] = v;
    }
    return changes;
}

std::vector<value_change> values_expire(value_set* set, double now, double max_age) {
    std::vector<value_change> changes;
    for (auto& [name, v] : *set) {
        // An age of exactly max_age is still fresh. Values already stale are passed over, so their
        // reason keeps the age at which they expired.
        if (v.state != value_fresh || now - v.read_at <= max_age) continue;
        value before = v;
        char reason[64];
        snprintf(reason, sizeof reason, "not updated for %.0f s", now - v.read_at);
        v.state = value_stale;
        v.reason = reason;
        note_change(&changes, &before, v);
    }
    return changes;
}

const value* value_find(const value_set& set, const std::string& name) {
    auto found = set.find(name);
    return found == set.end() ? nullptr : &found->second;
}
