// Waiting for the signal to stop: SIGINT or SIGTERM (Windows: Ctrl-C, Ctrl-Break, the console
// closing).
#ifndef QUORL_SERVE_WAIT_H
#define QUORL_SERVE_WAIT_H

// Before any thread starts: the stop signals are held back from every thread to come, so that
// only wait_for_stop receives them.
void stop_signals_prepare();
// Blocks until one arrives.
void wait_for_stop();

#endif
