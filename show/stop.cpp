// The stop a handler asks for and the run polls; the handlers are the platform's
// (stop_posix.cpp, stop_win32.cpp). An atomic, since worker threads poll it too (and Windows
// runs its handler on a thread of its own); lock-free, as a signal handler may touch no other.
#include "stop.h"

#include <atomic>

static std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may touch only a lock-free atomic");

int stop_status() { return requested.load(); }

// The first stop wins.
void stop_request(int status) {
    int none = 0;
    requested.compare_exchange_strong(none, status);
}

void stop_clear() { requested = 0; }
