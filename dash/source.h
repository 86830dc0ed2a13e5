// Where a dashboard's values come from: the system, a command's output, a file. No schedule of
// its own: the caller reads each source at its interval with source_read.
#ifndef QUORL_DASH_SOURCE_H
#define QUORL_DASH_SOURCE_H

#include "source_command.h"
#include "source_system.h"
#include "value.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

enum source_kind { source_system, source_command, source_file };

// How a value is taken from a command's output or a file's text.
enum extract_kind {
    extract_first_line, // the first line
    extract_regex,      // a group of the first line a regex matches (ECMAScript)
    extract_json,       // a JSON pointer into the whole text read as JSON
};

struct source_field {
    std::string name; // the value is "<source>.<name>"; empty: "<source>" itself
    extract_kind kind = extract_first_line;
    std::string pattern; // the regex or the JSON pointer
    int group = -1;      // the regex's group; negative: 1 when it has one, else the match
};

struct source_setup {
    source_kind kind = source_system;
    std::string name;                 // command and file: the values' prefix (a system's are fixed)
    double interval = 1;              // seconds between readings, for the caller's schedule
    std::string root = "/";           // system: where proc/ and sys/ are
    disk_space_reader space;          // system: a mount's space; empty for statvfs
    std::vector<std::string> argv;    // command: the program and its arguments
    bool shell = false;               // command: argv is one line for /bin/sh -c (Windows:
                                      // cmd.exe /d /s /c)
    double timeout = 10;              // command: seconds before it is killed
    double grace = 1;                 // command: seconds from SIGTERM to SIGKILL
    std::string path;                 // file
    std::vector<source_field> fields; // none: the first line, as "<name>"
};

// What a file was when last read; a reading that finds the same skips the read.
struct file_identity {
    bool known = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtime_ns = 0;
    // Written within file_recent_ns of when it was looked at: a write within the same tick of a
    // coarse clock (FAT, some network file systems) would leave the time as it is.
    bool recent = false;
};
constexpr long long file_recent_ns = 2000000000;

struct source {
    source_setup setup;
    // A command source: a descriptor that turns readable when a command running is to be ended
    // now, as its timeout would (POSIX; -1 for none).
    int stop_fd = -1;
    std::vector<std::unique_ptr<std::regex>> patterns; // a field's compiled regex, or null
    system_state system;
    file_identity file;
    std::vector<value> last; // the previous reading's values
};

// A field's regex or JSON pointer checked: false with *why ("not a regular expression: ...").
// The regex compiled goes into *compiled when not null.
bool source_field_check(const source_field& field, std::string* why,
                        std::unique_ptr<std::regex>* compiled = nullptr);

// Whether values named "<group>...." are the system's: cpu, load, memory, swap, disk, net, temp,
// fan, uptime, battery. Other sources may not take these names.
bool source_system_group(const std::string& group);
// Those groups, in that order.
const std::vector<std::string>& source_system_groups();

// Checks the setup and makes the source from it: false and *error (the field and what is
// wrong) when it cannot be one.
bool source_open(const source_setup& setup, source* out, std::string* error);

// Reads it now: every value it gives, each with its state. `now` is the caller's clock in
// seconds, the time a value's read_at and a rate's interval are counted on. A command source
// waits for its command, up to its timeout.
std::vector<value> source_read(source* s, double now);

// The values of `fields` taken from `text` (a command's output, a file's contents); a field
// that finds nothing is failed with the reason.
std::vector<value> source_extract(const source& s, const std::string& text, double now);

// The argv a command source runs.
std::vector<std::string> source_argv(const source_setup& setup);

#endif
