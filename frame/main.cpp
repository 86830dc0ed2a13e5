#include "cli.h"
#include "files.h"

int main(int argc, char** argv) {
    output_clean_up_on_signals();
    return frame_main(argc, argv);
}
