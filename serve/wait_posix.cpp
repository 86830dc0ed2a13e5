// The stop signals, received by sigwait in the main thread alone.
#include "wait.h"

#include <pthread.h>
#include <signal.h>

static sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void stop_signals_prepare() {
    sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that goes away mid-answer must not end the server.
    signal(SIGPIPE, SIG_IGN);
}

void wait_for_stop() {
    sigset_t set = stop_set();
    int received = 0;
    while (sigwait(&set, &received) != 0) {}
}
