// Picture files on POSIX systems: paths are bytes, and so is what is read.
#include "system.h"

#include <sys/stat.h>

FILE* system_stdin_binary() { return stdin; }

FILE* system_open_read(const std::string& path) { return fopen(path.c_str(), "rb"); }

bool system_plain_file_bytes(FILE* file, uint64_t* bytes) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    *bytes = uint64_t(status.st_size);
    return true;
}
