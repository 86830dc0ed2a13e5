// A dashboard's values: what a source read, by name, with whether it can be trusted now.
#ifndef QUORL_DASH_VALUE_H
#define QUORL_DASH_VALUE_H

#include <map>
#include <string>
#include <vector>

// fresh: read at its last reading; stale: known but not current (a rate's first reading, a
// value not updated for too long); failed: its last reading went wrong, and `reason` says why.
enum value_state { value_fresh, value_stale, value_failed };

struct value {
    std::string name; // "cpu.percent", "disk./.used_percent", "weather.temp"
    bool numeric = false;
    double number = 0; // when numeric
    std::string text;  // a string value, or a number as it was read
    value_state state = value_failed;
    std::string reason; // why stale or failed; empty when fresh
    double read_at = 0; // the caller's `now` at the reading its content comes from
};

const char* value_state_name(value_state state); // "fresh", "stale", "failed"

// A number or a string, fresh.
value value_number(const std::string& name, double number, double now);
value value_text(const std::string& name, const std::string& text, double now);
// A number when all of `text` but surrounding blanks is one, else a string.
value value_parsed(const std::string& name, const std::string& text, double now);
// Not known (yet): no content, the state and its reason.
value value_missing(const std::string& name, value_state state, const std::string& reason,
                    double now);

// Every value read so far, by name.
using value_set = std::map<std::string, value>;

// A value whose state or reason is not what it was: what a caller logs once.
struct value_change {
    std::string name;
    bool known_before = false; // false: the name is new
    value_state before = value_failed;
    value_state after = value_failed;
    std::string reason; // the new reason; empty when fresh
};

// Puts what a source read into *set, and gives the values whose state or reason changed (a
// new name among them, whatever its state).
std::vector<value_change> values_merge(value_set* set, const std::vector<value>& read);
// Fresh values read more than max_age seconds before now become stale; gives those.
std::vector<value_change> values_expire(value_set* set, double now, double max_age);
// The value of that name, or null.
const value* value_find(const value_set& set, const std::string& name);

#endif
