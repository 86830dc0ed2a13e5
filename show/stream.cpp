// Whole frames out of the platform's reads (stream_posix.cpp, stream_win32.cpp).
#include "stream.h"

#include "stop.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

bool stream_read_rest(int fd, uint64_t most, const std::string& limit_note,
                      std::vector<uint8_t>* data, bool* stopped, std::string* error) {
    *stopped = false;
    uint8_t block[1 << 16];
    for (;;) {
        size_t got = 0;
        frame_read_result result = stream_read(fd, block, sizeof block, &got, error);
        if (result == read_stopped) return !(*stopped = true);
        if (result == read_failed) return false;
        if (got > most - std::min<uint64_t>(most, data->size())) {
            *error = "more than the " + std::to_string(most) + " bytes read" + limit_note;
            return false;
        }
        data->insert(data->end(), block, block + got);
        if (result != read_frame) return true;
    }
}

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
