#include "alert.h"

#include "blank.h"

#include <quorl.h>

bool alert_holds(const dash_alert& alert, const value_set& values) {
    const value* v = value_find(values, alert.key);
    if (!v || !v->numeric || v->state == value_failed) return false;
    double x = v->number, at = alert.threshold;
    switch (alert.compare) {
    case dash_compare::above:
        return x > at;
    case dash_compare::at_least:
        return x >= at;
    case dash_compare::below:
        return x < at;
    case dash_compare::at_most:
        return x <= at;
    case dash_compare::equal:
        return x == at;
    case dash_compare::not_equal:
        return x != at;
    }
    return false;
}

int alerts_judge(const std::vector<dash_alert>& alerts, const value_set& values, int64_t now,
                 std::vector<int64_t>* since, int64_t* wake) {
    since->resize(alerts.size(), alert_not_holding);
    *wake = INT64_MAX;
    int attribute = -1;
    for (size_t k = 0; k < alerts.size(); ++k) {
        int64_t& began = (*since)[k];
        if (!alert_holds(alerts[k], values)) {
            began = alert_not_holding;
            continue;
        }
        // A clock set back leaves the condition holding since now, not in the future.
        if (began == alert_not_holding || began > now) began = now;
        int64_t due = began + alerts[k].hold.count();
        if (due <= now) {
            if (attribute < 0) attribute = alerts[k].attribute;
        } else if (due < *wake) {
            *wake = due;
        }
    }
    return attribute;
}

int attribute_at(const dash_layout& layout, const value_set& values, int64_t utc) {
    if (blank_window_at(layout.blank, local_minute(utc))) return QUORL_ATTR_NOT_DISPLAY;
    for (const dash_alert& alert : layout.alerts)
        if (alert_holds(alert, values)) return alert.attribute;
    return QUORL_ATTR_NO_CHANGE;
}
