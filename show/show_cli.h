// quorl-show's command line.
#ifndef QUORL_SHOW_SHOW_CLI_H
#define QUORL_SHOW_SHOW_CLI_H

// Runs quorl-show: 0 when every source was shown, 1 when one could not be read or sent,
// 2 for a bad command line or sequence file, 129, 130 or 143 when stopped.
int show_main(int argc, char** argv);

#endif
