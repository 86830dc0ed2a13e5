#include "stream.h"

#include "stop.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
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
