#include "files.h"
#include "frame_cli.h"

#include <stdio.h>

#include <new>
#include <stdexcept>

int main(int argc, char** argv) {
    output_clean_up_on_signals();
    // The commands turn a failed allocation into their own error; this is for the rest (the
    // command line's parser, a message), so that none ends the program with an abort.
    try {
        return frame_main(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    fputs("quorl-frame: not enough memory\n", stderr);
    return 1;
}
