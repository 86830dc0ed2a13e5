// Sequence files: one step a line, `SOURCE [SECONDS] [ATTRIBUTE]`.
#ifndef QUORL_SHOW_SEQUENCE_H
#define QUORL_SHOW_SEQUENCE_H

#include <string>
#include <vector>

// One thing shown: a source, how long it stays (negative: the run's --interval), and the
// attribute set once its frame is on the board (negative: none).
struct show_step {
    std::string source;
    double seconds = -1;
    int attribute = -1;
    unsigned line = 0; // in the sequence file; 0 on the command line
};

// Longest a step may stay, in seconds: far beyond any test, well inside the clock's range.
constexpr double step_max_seconds = 1e8;
// A duration in seconds, decimal, 0 to step_max_seconds; false when `text` is not one.
bool parse_seconds(const std::string& text, double* seconds);

// Most times --loop shows a list.
constexpr unsigned long show_max_passes = 1000000;
// A --loop count, plain digits, 1 to show_max_passes; false when `text` is not one.
bool parse_passes(const std::string& text, unsigned long* passes);

// Reads the steps of a sequence file's text. A SOURCE holding blanks is written in double
// quotes; `#` starts a comment where a word could start. A relative file name is taken from
// `folder` (the sequence file's own), unless `folder` is empty. False with "line N: why" for
// the first bad line.
bool sequence_parse(const std::string& text, const std::string& folder,
                    std::vector<show_step>* steps, std::string* error);

#endif
