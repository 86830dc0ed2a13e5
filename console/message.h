// Text for a message line: whatever a file name, a file or a sequence brings into it, shown so
// that the line stays one readable line.
#ifndef QUORL_CONSOLE_MESSAGE_H
#define QUORL_CONSOLE_MESSAGE_H

#include <chrono>
#include <string>

// Control characters (a NUL, a line break, an escape) as \0, \n, \t... or \xNN; every other byte,
// UTF-8 included, as it is.
std::string message_readable(const std::string& text);

// What the command-line parser says of a command line it refuses (over several lines), as one
// line that ends by pointing at `program --help`. The three tools' command lines share it.
std::string command_line_refusal(const std::string& program, const std::string& what);

// A log line's time: UTC, to the millisecond (2026-12-22T05:30:00.123Z). quorl-show's log and
// quorl-serve's share it.
std::string iso_time(std::chrono::system_clock::time_point when);

#endif
