// quorl-serve's command line: read, checked, and the service run until it is asked to stop.
#ifndef QUORL_SERVE_CLI_H
#define QUORL_SERVE_CLI_H

// 0 after a stop by SIGINT or SIGTERM; 1 when it cannot start; 2 for a command line it refuses.
int serve_main(int argc, char** argv);

#endif
