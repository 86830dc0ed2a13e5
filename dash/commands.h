// quorl-dash's commands past reading their command line, each in a file of its own.
#ifndef QUORL_DASH_COMMANDS_H
#define QUORL_DASH_COMMANDS_H

#include <string>

// values FILE [--json]: every source of the layout read, each value with its state.
struct values_request {
    std::string file;
    bool json = false;
};
int dash_values(const values_request& request);

// run FILE [--board N] [--partial] [--watch]: the layout kept on the board until a stop.
struct run_request {
    std::string file;
    int board = -1; // negative: the layout's
    bool partial = false, watch = false;
};
int dash_run(const run_request& request);

#endif
