/*
 * Words a run's outcome as one line, the first matching condition deciding.
 */
#include "source_command.h"

#include <cstdio>

std::string command_failure(const command_result& result, double timeout) {
    char line[96];
    // Tested before ran: a stop ahead of the start leaves error empty, which would read as
    // success.
    if (result.stopped) return "stopped before it ended";
    if (!result.ran) return result.error;
    // Tested before exited: a command may answer SIGTERM by exiting with status 0.
    if (result.timed_out) {
        snprintf(line, sizeof line, "killed after its %g s timeout", timeout);
        return line;
    }
    if (!result.exited) {
        snprintf(line, sizeof line, "ended by signal %d", result.signal);
        return line;
    }
    if (result.status == 0) return "";
    snprintf(line, sizeof line, "exited with status %d", result.status);
    return result.error_line.empty() ? line : line + (": " + result.error_line);
}
