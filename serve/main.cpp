#include "serve_cli.h"

int main(int argc, char** argv) { return serve_main(argc, argv); }
