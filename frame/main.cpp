#include "files.h"
#include "frame_cli.h"

int main(int argc, char** argv) {
    output_clean_up_on_signals();
    return frame_main(argc, argv);
}
