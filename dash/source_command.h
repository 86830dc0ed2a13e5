// Running a source's command: its own process group, its output read as it comes and cut at
// a limit, killed past its timeout.
#ifndef QUORL_DASH_SOURCE_COMMAND_H
#define QUORL_DASH_SOURCE_COMMAND_H

#include <stddef.h>

#include <string>
#include <vector>

// What a command may print that is kept; the rest is read and dropped, so the command never
// waits on a full pipe.
constexpr size_t command_output_limit = 64 * 1024;

struct command_settings {
    std::vector<std::string> argv; // argv[0] looked up on PATH; no shell
    double timeout = 10;           // seconds, then SIGTERM to its process group
    double grace = 1;              // seconds after SIGTERM, then SIGKILL (POSIX only: Windows
                                   // ends the command's job at once)
    // Once this is raised the command is ended as at its timeout (another thread's stop); never
    // read here, so one serves many runs. POSIX: a descriptor, readable once raised; Windows: a
    // manual-reset event's handle as HandleToLong gives it. -1: none.
    int stop_fd = -1;
};

struct command_result {
    bool ran = false;        // false: it could not be started (error says why)
    bool exited = false;     // it exited by itself, with `status`
    int status = 0;          // its exit status when exited
    int signal = 0;          // the signal that ended it, when not exited
    bool timed_out = false;  // it was killed at its timeout
    bool stopped = false;    // it was ended, or not started, because stop_fd said so
    std::string output;      // standard output, up to command_output_limit
    size_t output_bytes = 0; // all it printed, kept or not
    std::string error_line;  // the first line of its standard error
    std::string error;       // why it could not be started
};

// Runs it to its end or its timeout, waiting; what it left running in its process group is
// killed when it exits. Leaves no process unreaped and no descriptor of ours open in it.
command_result command_run(const command_settings& settings);

// Why a result is not a success, in a line ("exited with status 1: no such city", "killed
// after its 5 s timeout"); empty for a success.
std::string command_failure(const command_result& result, double timeout);

#endif
