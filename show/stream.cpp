// Whole frames out of the platform's reads (stream_posix.cpp, stream_win32.cpp).
#include "stream.h"

#include "stop.h"

#include <errno.h>
#include <string.h>

frame_read_result stream_read(int fd, uint8_t* frame, size_t bytes, size_t* got,
                              std::string* error) {
    *got = 0;
    while (*got < bytes) {
        if (stop_status()) return read_stopped;
        long n = stream_read_some(fd, frame + *got, bytes - *got);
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
