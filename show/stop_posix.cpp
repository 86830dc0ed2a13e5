// SIGINT, SIGTERM and SIGHUP.
#include "stop.h"

#include <pthread.h>
#include <signal.h>

static void on_signal(int number) {
    stop_request(number == SIGTERM  ? stop_by_terminate
                 : number == SIGHUP ? stop_by_hangup
                                    : stop_by_interrupt);
}

void stop_install() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input waiting for the next frame returns at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void stop_signals_elsewhere() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

// A signal cuts a read short by itself.
void stop_reading(bool) {}
