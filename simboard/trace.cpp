#include "sim.h"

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
