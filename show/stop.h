// Stopping a run from outside: SIGINT, SIGTERM and SIGHUP (a terminal closed; Windows: Ctrl-C
// and Ctrl-Break) ask the run to stop after the block in flight; the run polls for it.
#ifndef QUORL_SHOW_STOP_H
#define QUORL_SHOW_STOP_H

// Exit statuses of a run that was asked to stop.
enum { stop_by_hangup = 129, stop_by_interrupt = 130, stop_by_terminate = 143 };

// Installs the handlers. Reads and sleeps they cut short end early; the caller polls.
void stop_install();
// 0 until a stop was asked for, then one of the statuses above (the first wins).
int stop_status();
// Asks for a stop, as a handler does.
void stop_request(int status);
// Forgets a stop, so that a process can run again (tests).
void stop_clear();

// In a worker thread: the stop signals go to the other threads, so that they never cut this
// one's reads short and the thread that polls for a stop sees it.
void stop_signals_elsewhere();

// Around a blocking read of standard input: on Windows a stop cancels that read, which a
// console handler (it runs on a thread of its own) would not otherwise cut short.
void stop_reading(bool reading);

#endif
