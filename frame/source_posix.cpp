// Picture files on POSIX systems: paths are bytes, and so is what is read.
#include "system.h"

FILE* system_stdin_binary() { return stdin; }

FILE* system_open_read(const std::string& path) { return fopen(path.c_str(), "rb"); }
