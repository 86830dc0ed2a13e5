// What the board says: a trace for tests, and a line on standard error when something a user
// must know went wrong. Never a word on standard output, which is the program's.
#include "sim.h"

#include <atomic>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// Opened per line, so the trace is complete even when the program dies mid-frame.
void sim_trace(const char* format, ...) {
    const char* path = getenv("QUORL_SIM_TRACE");
    if (!path || !*path) return;
    FILE* file = fopen(path, "ab");
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

static std::atomic<int> quiet{0};

int sim_set_quiet(int value) { return quiet.exchange(value != 0); }

void sim_complain(const char* format, ...) {
    if (quiet) return;
    // Composed first and written in one call, so that lines of two programs never mix.
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    std::string line = std::string("quorl-sim: ") + text + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}
