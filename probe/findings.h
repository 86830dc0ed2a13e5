// What quorl-probe found, one check at a time: each printed as it comes (a verdict, what was
// found, what to do), or kept for one JSON document at the end.
#ifndef QUORL_PROBE_FINDINGS_H
#define QUORL_PROBE_FINDINGS_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// ok and warn pass, fail fails the run, skip is a check that could not be made.
enum verdict { verdict_ok, verdict_warn, verdict_fail, verdict_skip };
const char* verdict_name(verdict v);

// A value for the JSON document, kept as its JSON text: a number keeps the digits fact_number
// gives it (1.250), which nlohmann-json would write its own way (1.25).
struct fact {
    std::string name, json;
};
fact fact_text(const std::string& name, const std::string& value);
fact fact_number(const std::string& name, double value);
fact fact_flag(const std::string& name, bool value);

struct check {
    std::string step; // which check: "find", "open", "status", ...
    verdict result = verdict_ok;
    std::string detail; // what was found, one line
    std::string advice; // what to do, or what to look for; may be empty
    std::vector<fact> facts;
};

struct report {
    FILE* out = stdout;
    bool json = false;
    std::vector<check> checks;
    std::vector<fact> facts; // about the run as a whole
};

// Keeps the check, and in text mode prints it at once.
void report_add(report* r, check c);
// Prints the closing line, or the whole JSON document. 0 when no check failed, else 1.
int report_finish(report* r);

// `text` as a JSON string, quotes included, as nlohmann-json writes it; bytes that are not
// UTF-8 (a device's name, a path) come out as U+FFFD, so that the document stays JSON.
std::string json_string(const std::string& text);
std::string hex_byte(unsigned value);             // "0x5a"
std::string hex_word(unsigned value, int digits); // "5512" with 4 digits, no prefix
// Bytes as "A6 01 FF": the first `most` of them, then " ..." when there are more.
std::string bytes_text(const std::vector<uint8_t>& data, size_t most = 8);
// "1 frame", "2 frames".
std::string plural(uint64_t n, const char* one, const char* many);

#endif
