#include "stop.h"

#include <signal.h>

#ifdef _WIN32
#include <windows.h>
#endif

static volatile sig_atomic_t requested;

int stop_status() { return requested; }

void stop_request(int status) {
    if (!requested) requested = status;
}

void stop_clear() { requested = 0; }

#ifndef _WIN32

static void on_signal(int number) {
    stop_request(number == SIGTERM ? stop_by_terminate : stop_by_interrupt);
}

void stop_install() {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input waiting for the next frame returns at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void stop_reading(bool) {}

#else

static HANDLE main_thread;
static volatile LONG reading_now;

static BOOL WINAPI on_console(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stop_request(event == CTRL_BREAK_EVENT ? stop_by_terminate : stop_by_interrupt);
    // The main thread may be about to block in a read: cancel for a while, until it is out.
    for (int tries = 0; tries < 40 && InterlockedCompareExchange(&reading_now, 0, 0); ++tries) {
        CancelSynchronousIo(main_thread);
        Sleep(25);
    }
    return TRUE;
}

void stop_install() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console, TRUE);
}

void stop_reading(bool reading) { InterlockedExchange(&reading_now, reading ? 1 : 0); }

#endif
