/*
 * Wakes commands in flight through a pipe: opening makes both ends, raising writes one byte that
 * stays in the pipe, and closing gives both descriptors back and resets them to -1.
 */
#include "feed_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

bool feed_line_open(feed_stop_line* line, std::string* error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    line->read_fd = ends[0];
    line->write_fd = ends[1];
    return true;
}

// Never read: once written it stays readable for every command that looks.
void feed_line_raise(feed_stop_line* line) {
    if (line->write_fd < 0) return;
    char byte = 1;
    // A signal can interrupt the write before the byte goes in, so EINTR alone is retried.
    while (write(line->write_fd, &byte, 1) < 0 && errno == EINTR) {}
}

void feed_line_close(feed_stop_line* line) {
    for (int* fd : {&line->read_fd, &line->write_fd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}
