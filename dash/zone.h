// Time zones by IANA name, read from the system's zoneinfo files (TZif) by this process alone:
// the C library's way, TZ set with setenv and localtime_r, changes the whole process's zone
// under every other thread's feet.
#ifndef QUORL_DASH_ZONE_H
#define QUORL_DASH_ZONE_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

struct zone_type {
    int32_t offset = 0; // seconds east of UTC
    bool dst = false;
    std::string abbreviation; // "CET"
};

// A yearly rule for times past the file's last transition: the file's closing TZ string
// ("CET-1CEST,M3.5.0,M10.5.0/3"), its Mm.w.d form.
struct zone_rule_day {
    int month = 0, week = 0, weekday = 0; // 1-12, 1-5 (5: the last), 0 Sunday
    int32_t time = 7200;                  // seconds after local midnight
};
struct zone_rule {
    bool known = false; // false: the last transition's type holds on
    zone_type standard, summer;
    bool has_summer = false;
    zone_rule_day start, end; // summer time begins in standard time, ends in summer time
};

struct time_zone {
    std::string name;
    std::vector<int64_t> transitions; // UTC seconds, rising
    std::vector<uint8_t> kinds;       // the type from each transition on
    std::vector<zone_type> types;
    zone_rule rule;
};

// The zone `name` ("Europe/Paris", "UTC") from $TZDIR or else zone_folder(); false with *error
// for a name that is not a zone there or a file that is not TZif.
bool zone_load(const std::string& name, time_zone* zone, std::string* error);
// Where the zoneinfo files are when $TZDIR is not set: /usr/share/zoneinfo; on Windows, which
// has none, the folder "zoneinfo" beside the program (zone_win32.cpp).
std::string zone_folder();
// A TZif file's bytes.
bool zone_parse(const std::string& bytes, time_zone* zone, std::string* error);

// The zone's type in force at `utc` (seconds since 1970, UTC).
zone_type zone_at(const time_zone& zone, int64_t utc);

// Calendar arithmetic in UTC, for any platform (Windows has no timegm).
int64_t days_from_civil(int64_t year, int month, int day);
void civil_fields(int64_t seconds, struct tm* out); // the fields of UTC `seconds`, wday and yday

#endif
