#include "main.h"

#include <signal.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Text mode would turn "\r\n" into "\r\r\n": the console gets the bytes as written.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
#ifdef SIGPIPE
    // A reader that goes away (quorl ... | head) must not kill the run halfway through a frame:
    // output is lost, but the frame is finished and the connection closed.
    signal(SIGPIPE, SIG_IGN);
#endif
    return quorl_main(argc, argv);
}
