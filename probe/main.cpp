#include "probe_cli.h"

int main(int argc, char** argv) { return probe_main(argc, argv); }
