// Ctrl-C and Ctrl-Break, through a console handler.
#include "stop.h"

#include <windows.h>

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

// The console handler runs on a thread of its own and cancels the main thread's reads only.
void stop_signals_elsewhere() {}
