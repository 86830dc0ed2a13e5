#include "dash_cli.h"

#include <stdio.h>

#include <new>

int main(int argc, char** argv) {
    // For what the commands do not catch themselves (the parser, a message), so that none ends
    // the program with an abort.
    try {
        return dash_main(argc, argv);
    } catch (const std::bad_alloc&) {}
    fputs("quorl-dash: not enough memory\n", stderr);
    return 1;
}
