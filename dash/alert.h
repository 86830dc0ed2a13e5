// Alerts: an attribute set while a value's condition has held for its time.
#ifndef QUORL_DASH_ALERT_H
#define QUORL_DASH_ALERT_H

#include "layout.h"
#include "value.h"

#include <stdint.h>

#include <vector>

constexpr int64_t alert_not_holding = INT64_MIN;

// Whether the condition holds now: the value known, a number, not failed (a stale one counts).
bool alert_holds(const dash_alert& alert, const value_set& values);

// The attribute of the first alert in file order whose condition has held for its `hold` at
// `now` (milliseconds), or -1 for none. *since keeps, an alert each, when its condition began
// to hold; *wake gets the time the next of those comes due (run_never-like INT64_MAX: none).
int alerts_judge(const std::vector<dash_alert>& alerts, const value_set& values, int64_t now,
                 std::vector<int64_t>* since, int64_t* wake);

// The attribute the board is under at one moment, as a render shows it: NOT_DISPLAY in a blank
// window (`utc` seconds, the system's zone), else the first alert whose condition holds, its
// time taken as passed, else NO_CHANGE. Idle is not a moment's: it is left out.
int attribute_at(const dash_layout& layout, const value_set& values, int64_t utc);

#endif
