#include "stream.h"

#include "stop.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

void stream_binary_input() {}

long stream_read_some(int fd, uint8_t* into, size_t most) {
    // A signal that comes just before read() would not wake it; poll in slices instead.
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, 100);
        if (stop_status()) return errno = EINTR, -1;
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return -1;
    }
    return static_cast<long>(read(fd, into, most));
}

bool stderr_is_terminal() { return isatty(fileno(stderr)); }

bool stream_file_regular(FILE* file, uint64_t* bytes) {
    struct stat about;
    if (fstat(fileno(file), &about) != 0 || !S_ISREG(about.st_mode)) return false;
    *bytes = uint64_t(about.st_size);
    return true;
}

// The descriptor such a name stands for, or -1.
static int named_descriptor(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
        std::string number =
            path.substr(0, folder.size()) == folder ? path.substr(folder.size()) : std::string();
        if (!number.empty() && number.size() <= 6 &&
            number.find_first_not_of("0123456789") == std::string::npos)
            return atoi(number.c_str());
    }
    return -1;
}

FILE* stream_file_open(const std::string& path) {
    int fd = named_descriptor(path);
    struct stat about;
    if (fd < 0 || fstat(fd, &about) != 0 || S_ISREG(about.st_mode))
        return fopen(path.c_str(), "rb");
    // A descriptor of its own, so that closing the file leaves the stream's to the process.
    int copy = dup(fd);
    FILE* file = copy >= 0 ? fdopen(copy, "rb") : nullptr;
    if (!file && copy >= 0) close(copy);
    return file;
}
