// Picture files on POSIX systems: paths are bytes, and so is what is read.
#include "system.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* system_open_stdin() {
    // A descriptor of its own, so that closing the file leaves standard input to the process.
    int copy = dup(0);
    if (copy < 0) return nullptr;
    struct stat status;
    if (fstat(copy, &status) == 0 && S_ISREG(status.st_mode)) lseek(copy, 0, SEEK_SET);
    FILE* file = fdopen(copy, "rb");
    if (!file) close(copy);
    return file;
}

// The descriptor that /dev/stdin, /dev/fd/N or /proc/self/fd/N names, or -1.
static int descriptor_named(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        std::string prefix = folder;
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() ||
            path.size() > prefix.size() + 6 ||
            path.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        return atoi(path.c_str() + prefix.size());
    }
    return -1;
}

FILE* system_open_read(const std::string& path) {
    // Opened anew, a FIFO behind such a name would wait for a writer that may have gone: a
    // stream is read from the descriptor itself. A plain file is opened anew, from its start.
    int fd = descriptor_named(path);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
        int copy = dup(fd);
        FILE* file = copy >= 0 ? fdopen(copy, "rb") : nullptr;
        if (!file && copy >= 0) close(copy);
        return file;
    }
    return fopen(path.c_str(), "rb");
}

bool system_plain_file_bytes(FILE* file, uint64_t* bytes) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    *bytes = uint64_t(status.st_size);
    return true;
}

// A plain file's device and inode, by its name or, for "-", the standard descriptor's.
static bool plain_identity(const std::string& path, int standard, struct stat* status) {
    int got = path == "-" ? fstat(standard, status) : stat(path.c_str(), status);
    return got == 0 && S_ISREG(status->st_mode);
}

bool system_same_file(const std::string& input, const std::string& output) {
    struct stat in, out;
    return plain_identity(input, 0, &in) && plain_identity(output, 1, &out) &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
