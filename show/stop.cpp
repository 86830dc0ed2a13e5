// The stop a handler asks for and the run polls; the handlers are the platform's
// (stop_posix.cpp, stop_win32.cpp).
#include "stop.h"

#include <signal.h>

static volatile sig_atomic_t requested;

int stop_status() { return requested; }

void stop_request(int status) {
    if (!requested) requested = status;
}

void stop_clear() { requested = 0; }
