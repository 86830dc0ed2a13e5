// quorl-dash's command line.
#ifndef QUORL_DASH_DASH_CLI_H
#define QUORL_DASH_DASH_CLI_H

// Runs quorl-dash: 0 when the command was done, 1 when it failed (a layout with errors, a file
// that cannot be read), 2 for a bad command line.
int dash_main(int argc, char** argv);

#endif
