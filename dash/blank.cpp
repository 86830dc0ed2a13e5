#include "blank.h"

#include <time.h>

bool blank_window_at(const std::vector<dash_blank_window>& windows, unsigned minute) {
    for (const dash_blank_window& w : windows) {
        bool in = w.start <= w.end ? minute >= w.start && minute < w.end
                                   : minute >= w.start || minute < w.end;
        if (in) return true;
    }
    return false;
}

unsigned local_minute(int64_t utc) {
    time_t t = static_cast<time_t>(utc);
    struct tm local = {};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &local)) return 0;
#endif
    return static_cast<unsigned>(local.tm_hour * 60 + local.tm_min);
}

bool idle_blank(const std::optional<dash_ms>& when, const idle_status& status) {
    if (!when || !status.known) return false;
    if (when->count() == 0) return status.idle;
    return status.seconds * 1000 >= static_cast<double>(when->count());
}
