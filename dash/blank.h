// When the board goes dark: a blank window of the local day, or the user away long enough, as
// the system tells (Linux: logind's idle hint; Windows: the time since the last input).
#ifndef QUORL_DASH_BLANK_H
#define QUORL_DASH_BLANK_H

#include "layout.h"

#include <stdint.h>

#include <string>

// Whether a minute of the local day (0 to 1439) falls in one of the windows.
bool blank_window_at(const std::vector<dash_blank_window>& windows, unsigned minute);
// The local minute of the day at `utc` seconds, in the system's zone.
unsigned local_minute(int64_t utc);

// What the system says of the user: idle or not, and for how long.
struct idle_status {
    bool known = false; // false: no way to tell (no bus, no logind), taken as not idle
    bool idle = false;  // the system's own word (logind's IdleHint)
    double seconds = 0; // since the user was last seen (Linux: 0 unless the hint says idle)
    std::string why;    // why not known
};

// Whether blank_when_idle asks for the board to be dark: zero, whenever the system says idle;
// else once idle for that long.
bool idle_blank(const std::optional<dash_ms>& when, const idle_status& status);

// The platform's reader (idle_logind.cpp, idle_win32.cpp); one per run, from one thread.
struct idle_reader;
idle_reader* idle_open();
idle_status idle_read(idle_reader* reader);
void idle_close(idle_reader* reader);

#endif
