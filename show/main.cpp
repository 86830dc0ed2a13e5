#include "show_cli.h"

int main(int argc, char** argv) { return show_main(argc, argv); }
