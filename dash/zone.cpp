/*
 * Turns a zoneinfo file into a table of transitions and finds the offset in force at a UTC second.
 * zone_load checks the name, reads the file and hands its bytes to zone_parse, which fills the
 * table and takes a yearly rule from the footer through parse_rule. zone_at searches the table,
 * and past its end lets rule_at work out that year's summer time. rule_at needs the calendar
 * functions in both directions: seconds to a year, then the rule's days back to seconds.
 */
#include "zone.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The largest zoneinfo file read; the biggest in tzdata is a few kB.
constexpr size_t zone_file_most = 256 * 1024;

// The caller makes sure that at + size is within the bytes. Without the cast a byte such as 0xFF
// could be sign-extended over the higher bits.
uint64_t big_endian(const std::string& bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int k = 0; k < size; ++k) value = value << 8 | static_cast<uint8_t>(bytes[at + k]);
    return value;
}

// A zone name as tzdata spells them; never a path out of the folder.
bool good_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
               c == '+';
    });
}

// POSIX TZ strings, the parts a TZif footer uses.
struct tz_reader {
    // A reference: the string must outlive the reader. A method that fails leaves `at` where it
    // stopped, so the parse is given up, not retried.
    const std::string& text;
    size_t at = 0;
    bool more() const { return at < text.size(); }
    char peek() const { return more() ? text[at] : '\0'; }

    bool name(std::string* out) {
        // Angle brackets allow digits and signs in a name: "<+03>-3" gives "+03".
        if (peek() == '<') {
            size_t close = text.find('>', at);
            if (close == std::string::npos) return false;
            *out = text.substr(at + 1, close - at - 1);
            at = close + 1;
            return !out->empty();
        }
        size_t start = at;
        while (isalpha(static_cast<unsigned char>(peek()))) ++at;
        *out = text.substr(start, at - start);
        return out->size() >= 3;
    }
    bool number(int* out, int most) {
        if (!isdigit(static_cast<unsigned char>(peek()))) return false;
        int value = 0;
        // Stops once value passes `most`, so a long run of digits cannot overflow: with 59, "600"
        // stops at 60 and fails.
        while (isdigit(static_cast<unsigned char>(peek())) && value <= most)
            value = value * 10 + (text[at++] - '0');
        *out = value;
        return value <= most;
    }
    // [+-]hh[:mm[:ss]] as seconds.
    bool clock(int32_t* seconds) {
        int sign = 1;
        // The sign covers the whole sum: "-1:30" is -5400 seconds, not -3600 + 1800.
        if (peek() == '+' || peek() == '-') sign = text[at++] == '-' ? -1 : 1;
        int part[3] = {0, 0, 0};
        if (!number(&part[0], 167)) return false;
        for (int k = 1; k < 3 && peek() == ':'; ++k) {
            ++at;
            if (!number(&part[k], 59)) return false;
        }
        *seconds = sign * (part[0] * 3600 + part[1] * 60 + part[2]);
        return true;
    }
    bool day(zone_rule_day* out) {
        if (peek() != 'M') return false; // Jn and n are not used by tzdata's zones
        ++at;
        if (!number(&out->month, 12) || out->month < 1 || peek() != '.') return false;
        ++at;
        if (!number(&out->week, 5) || out->week < 1 || peek() != '.') return false;
        ++at;
        if (!number(&out->weekday, 6)) return false;
        out->time = 7200;
        if (peek() == '/') {
            ++at;
            return clock(&out->time);
        }
        return true;
    }
};

bool parse_rule(const std::string& text, zone_rule* rule) {
    tz_reader r{text};
    int32_t west = 0;
    if (!r.name(&rule->standard.abbreviation) || !r.clock(&west)) return false;
    // POSIX counts offsets west of UTC as positive: "CET-1" reads as -3600 and becomes 3600 east.
    rule->standard.offset = -west;
    if (!r.more()) return rule->known = true;
    if (!r.name(&rule->summer.abbreviation)) return false;
    // Summer time is an hour ahead unless the string gives its own offset, which then replaces
    // this.
    rule->summer.offset = rule->standard.offset + 3600;
    rule->summer.dst = true;
    if (r.peek() != ',') {
        if (!r.clock(&west)) return false;
        rule->summer.offset = -west;
    }
    if (r.peek() != ',') return false;
    ++r.at;
    if (!r.day(&rule->start) || r.peek() != ',') return false;
    ++r.at;
    if (!r.day(&rule->end) || r.more()) return false;
    return rule->known = rule->has_summer = true;
}

// Local midnight's seconds, as UTC figures, of the rule's day in `year`.
int64_t rule_day(const zone_rule_day& day, int64_t year) {
    int64_t first = days_from_civil(year, day.month, 1);
    // The second modulo keeps the weekday in 0-6 for days before 1970, where % gives a negative
    // remainder.
    int weekday_first = static_cast<int>(((first + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    // M10.5.0 in 2024: 1 October is a Tuesday (2), so the first Sunday is 5 days on, the 6th. Four
    // weeks more is day 34, past the month's 31, and the loop below steps back to the 27th.
    int64_t date = first + (day.weekday - weekday_first + 7) % 7 + (day.week - 1) * 7;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = lengths[day.month - 1] + (day.month == 2 && leap);
    while (date >= first + length) date -= 7; // week 5: the last such day
    return date * 86400 + day.time;
}

zone_type rule_at(const zone_rule& rule, int64_t utc) {
    if (!rule.has_summer) return rule.standard;
    struct tm fields = {};
    civil_fields(utc + rule.standard.offset, &fields);
    int64_t year = fields.tm_year + 1900LL;
    // Each change is given in the local time in force just before it, hence the two different
    // offsets. For "CET-1CEST,M3.5.0,M10.5.0/3", 02:00 less one hour and 03:00 less two both give
    // 01:00 UTC.
    int64_t start = rule_day(rule.start, year) - rule.standard.offset;
    int64_t end = rule_day(rule.end, year) - rule.summer.offset;
    // South of the equator summer runs over the new year, so start comes after end and summer is
    // whatever lies outside end to start.
    bool summer = start < end ? utc >= start && utc < end : !(utc >= end && utc < start);
    return summer ? rule.summer : rule.standard;
}

} // namespace

int64_t days_from_civil(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    // Division rounds toward zero, so negative years are shifted first: year -1 falls in era -1,
    // not 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t of_era = year - era * 400;
    // Days before the month, counted from March: 0 for March, 31 for April, 61 for May.
    int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // An era of 400 years has 146097 days; 719468 is the day count from 1 March of year 0 to
    // 1970-01-01.
    return era * 146097 + of_cycle - 719468;
}

void civil_fields(int64_t seconds, struct tm* out) {
    // Rounds down, so that rest stays within 0-86399: second -1 is day -1 with 86399 left,
    // 23:59:59 on 31 December 1969.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t of_era = z - era * 146097;
    // Takes out the leap days before dividing. The era's last day, 146096, becomes 145999 and
    // gives year 399; undivided by this correction it would give 400.
    int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t mp = (5 * of_year + 2) / 153;
    int day = static_cast<int>(of_year - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int64_t year = year_of_era + era * 400 + (month <= 2);
    *out = {};
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = month - 1;
    out->tm_mday = day;
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>(rest / 60 % 60);
    out->tm_sec = static_cast<int>(rest % 60);
    out->tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);
    out->tm_yday = static_cast<int>(days - days_from_civil(year, 1, 1));
}

bool zone_parse(const std::string& bytes, time_zone* zone, std::string* error) {
    *error = "not a zoneinfo (TZif) file";
    if (bytes.size() < 44 || bytes.compare(0, 4, "TZif") != 0) return false;
    size_t at = 0;
    int time_size = 4;
    // Version 2 and later repeat the data with 64-bit times after the first block: skip to it.
    for (int pass = 0; pass < 2; ++pass) {
        if (bytes.size() < at + 44 || bytes.compare(at, 4, "TZif") != 0) return false;
        uint64_t counts[6];
        for (int k = 0; k < 6; ++k) counts[k] = big_endian(bytes, at + 20 + 4 * k, 4);
        uint64_t isut = counts[0], isstd = counts[1], leaps = counts[2], times = counts[3],
                 types = counts[4], chars = counts[5];
        // The counts come from the file: these limits keep the size sum below from wrapping. A
        // type is chosen by one byte, so 256 is the most that can be used.
        if (types == 0 || types > 256 || times > 100000 || chars > 1000 || leaps > 1000 ||
            isut > 256 || isstd > 256)
            return false;
        size_t data = at + 44;
        size_t size =
            times * time_size + times + types * 6 + chars + leaps * (time_size + 4) + isstd + isut;
        if (bytes.size() < data + size) return false;
        if (pass == 0 && bytes[4] >= '2') {
            at = data + size;
            time_size = 8;
            continue;
        }
        // The caller's zone is overwritten from here on; a failure further down leaves it partly
        // filled.
        zone->transitions.clear();
        zone->kinds.clear();
        zone->types.clear();
        size_t kinds_at = data + times * time_size, types_at = kinds_at + times;
        size_t chars_at = types_at + types * 6;
        for (size_t k = 0; k < times; ++k) {
            uint64_t raw = big_endian(bytes, data + k * time_size, time_size);
            // 32-bit times are signed: 0xFFFFFFFF must become -1, not 4294967295.
            int64_t when = time_size == 8 ? static_cast<int64_t>(raw)
                                          : static_cast<int32_t>(static_cast<uint32_t>(raw));
            uint8_t kind = static_cast<uint8_t>(bytes[kinds_at + k]);
            // zone_at relies on both checks: its binary search needs rising times, and it indexes
            // types by kind unchecked.
            if (kind >= types || (k && when <= zone->transitions.back())) return false;
            zone->transitions.push_back(when);
            zone->kinds.push_back(kind);
        }
        std::string designations = bytes.substr(chars_at, chars);
        for (size_t k = 0; k < types; ++k) {
            size_t t = types_at + k * 6;
            zone_type type;
            type.offset = static_cast<int32_t>(static_cast<uint32_t>(big_endian(bytes, t, 4)));
            type.dst = bytes[t + 4] != 0;
            size_t index = static_cast<uint8_t>(bytes[t + 5]);
            if (index >= designations.size()) return false;
            // Names end in a zero byte and are found by index: in "LMT\0CET\0", 4 gives "CET".
            // With no zero byte, substr stops at the end.
            type.abbreviation = designations.substr(index, designations.find('\0', index) - index);
            zone->types.push_back(type);
        }
        zone->rule = {};
        size_t footer = data + size;
        if (time_size == 8 && footer < bytes.size() && bytes[footer] == '\n') {
            size_t close = bytes.find('\n', footer + 1);
            if (close != std::string::npos) {
                zone_rule rule;
                // A footer that does not parse is no error: the rule stays unknown and the last
                // transition's type holds on.
                if (parse_rule(bytes.substr(footer + 1, close - footer - 1), &rule))
                    zone->rule = rule;
            }
        }
        return true;
    }
    return false;
}

bool zone_load(const std::string& name, time_zone* zone, std::string* error) {
    if (!good_name(name)) {
        *error = "'" + name + "' is not a time zone name such as Europe/Paris";
        return false;
    }
    const char* folder = getenv("TZDIR");
    std::string path = (folder && *folder ? std::string(folder) : zone_folder()) + "/" + name;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::string bytes;
    if (in) {
        // One byte over the limit, so that a file too large can be told from one that just fits.
        bytes.resize(zone_file_most + 1);
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    // Reading a file shorter than the buffer also fails the stream, so only a failed stream with
    // no bytes means that nothing was read.
    if (!in && bytes.empty()) {
        *error = "time zone " + name + " is not known here (no " + path + ")";
        return false;
    }
    if (bytes.size() > zone_file_most || !zone_parse(bytes, zone, error)) {
        *error = "time zone " + name + ": " + path + " is not a zoneinfo file";
        return false;
    }
    zone->name = name;
    return true;
}

zone_type zone_at(const time_zone& zone, int64_t utc) {
    const std::vector<int64_t>& t = zone.transitions;
    if (t.empty() || utc < t.front()) {
        if (t.empty() && zone.rule.known) return rule_at(zone.rule, utc);
        return zone.types.empty() ? zone_type{} : zone.types[0];
    }
    // Includes the last transition's own second, so a known rule takes precedence over that
    // transition's type.
    if (utc >= t.back() && zone.rule.known) return rule_at(zone.rule, utc);
    // upper_bound finds the first transition after utc, and the one before it is in force. With
    // transitions 100, 200 and 300, utc 200 gives index 2 - 1 = 1: a transition's own second has
    // the new type.
    size_t k = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), utc) - t.begin()) - 1;
    return zone.types[zone.kinds[k]];
}
