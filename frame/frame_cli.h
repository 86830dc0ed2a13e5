// quorl-frame's command line.
#ifndef QUORL_FRAME_FRAME_CLI_H
#define QUORL_FRAME_FRAME_CLI_H

// Runs one subcommand; 0 when done, 1 when it failed, 2 for a bad command line.
int frame_main(int argc, char** argv);

#endif
