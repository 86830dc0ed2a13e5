#include "feed_platform.h"

#include <windows.h>

// A manual-reset event: once set it stays so for every command that waits on it. It travels
// to the commands as HandleToLong's value, as command_settings::stop_fd carries it.
bool feed_line_open(feed_stop_line* line, std::string* error) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        *error = "cannot make an event: error " + std::to_string(GetLastError());
        return false;
    }
    line->read_fd = HandleToLong(event);
    return true;
}

void feed_line_raise(feed_stop_line* line) {
    if (line->read_fd != -1) SetEvent(LongToHandle(line->read_fd));
}

void feed_line_close(feed_stop_line* line) {
    if (line->read_fd != -1) CloseHandle(LongToHandle(line->read_fd));
    line->read_fd = -1;
}
