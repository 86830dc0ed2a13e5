// The feed's platform part: a stop that commands in flight see at once.
#ifndef QUORL_DASH_FEED_PLATFORM_H
#define QUORL_DASH_FEED_PLATFORM_H

#include <string>

// Readable once raised (POSIX: a pipe's read end; Windows: a manual-reset event's handle as
// HandleToLong gives it, in read_fd alone); -1 for none.
struct feed_stop_line {
    int read_fd = -1, write_fd = -1;
};

bool feed_line_open(feed_stop_line* line, std::string* error);
void feed_line_raise(feed_stop_line* line);
void feed_line_close(feed_stop_line* line);

#endif
