#include "stream.h"

#include "stop.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

void stream_binary_input() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

// One read of up to `most` bytes: the count, 0 at the end, -1 with errno.
static long read_some(int fd, uint8_t* into, size_t most) {
#ifdef _WIN32
    stop_reading(true);
    long got = _read(fd, into, static_cast<unsigned>(most));
    stop_reading(false);
    return got;
#else
    // A signal that comes just before read() would not wake it; poll in slices instead.
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, 100);
        if (stop_status()) return errno = EINTR, -1;
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return -1;
    }
    return static_cast<long>(read(fd, into, most));
#endif
}

frame_read_result stream_read(int fd, uint8_t* frame, size_t bytes, size_t* got,
                              std::string* error) {
    *got = 0;
    while (*got < bytes) {
        if (stop_status()) return read_stopped;
        long n = read_some(fd, frame + *got, bytes - *got);
        if (n > 0) {
            *got += static_cast<size_t>(n);
        } else if (n == 0) {
            return *got ? read_short : read_end;
        } else if (!stop_status() && errno != EINTR) {
            *error = strerror(errno);
            return read_failed;
        }
    }
    return read_frame;
}
