// The console's stop events, which come on a thread of their own, set an event the main
// thread waits for.
#include "wait.h"

#include <windows.h>

static HANDLE stop_event;

static BOOL WINAPI on_console(DWORD) {
    SetEvent(stop_event);
    return TRUE;
}

void stop_signals_prepare() {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console, TRUE);
}

void wait_for_stop() { WaitForSingleObject(stop_event, INFINITE); }
