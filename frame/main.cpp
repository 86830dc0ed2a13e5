#include "cli.h"

int main(int argc, char** argv) { return frame_main(argc, argv); }
