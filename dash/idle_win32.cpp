// The user's idleness on Windows: the time since the last input; the system's own word (for
// blank_when_idle: true) is the screen saver's timeout, when one is on.
#include "blank.h"

#include <windows.h>

struct idle_reader {};

idle_reader* idle_open() { return new idle_reader; }

void idle_close(idle_reader* reader) { delete reader; }

idle_status idle_read(idle_reader*) {
    idle_status status;
    LASTINPUTINFO last = {};
    last.cbSize = sizeof last;
    if (!GetLastInputInfo(&last)) {
        status.why = "the time of the last input cannot be read";
        return status;
    }
    status.known = true;
    // Both are 32-bit tick counts: the difference is right across their wrap.
    DWORD idle_ms = GetTickCount() - last.dwTime;
    status.seconds = idle_ms / 1000.0;
    BOOL saver = FALSE;
    UINT timeout = 0;
    if (SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0) && saver &&
        SystemParametersInfoW(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0) && timeout)
        status.idle = status.seconds >= timeout;
    return status;
}
