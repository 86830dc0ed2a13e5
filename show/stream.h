// Frames from a pipe or file on standard input, one after another, each exactly a frame; and
// the standard streams and open files as the platform has them.
#ifndef QUORL_SHOW_STREAM_H
#define QUORL_SHOW_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum frame_read_result {
    read_frame,   // a whole frame was read
    read_end,     // the input ended between frames
    read_short,   // it ended inside a frame; *got tells how far
    read_failed,  // the read failed; *error tells why
    read_stopped, // a stop was asked for while waiting
};

// Reads `bytes` bytes from `fd` into `frame`.
frame_read_result stream_read(int fd, uint8_t* frame, size_t bytes, size_t* got,
                              std::string* error);

// Everything left on `fd` after `data`, appended to it: false, saying why, when it cannot be
// read or would hold more than `most` bytes in all (`limit_note` ends that message); *stopped
// when a stop was asked for while it waited.
bool stream_read_rest(int fd, uint64_t most, const std::string& limit_note,
                      std::vector<uint8_t>* data, bool* stopped, std::string* error);

// The platform's part.
// Standard input in binary mode (Windows would otherwise turn CR LF into LF).
void stream_binary_input();
// One read of up to `most` bytes: the count, 0 at the end, -1 with errno (EINTR once a stop
// was asked for while it waited).
long stream_read_some(int fd, uint8_t* into, size_t most);
// Whether standard error is a terminal, where progress lines go.
bool stderr_is_terminal();
// A file opened to be read as bytes, or null with errno. A pipe that /dev/stdin, /dev/fd/N or
// /proc/self/fd/N names is read from that descriptor: opened anew, it would wait for a writer
// that may have gone.
FILE* stream_file_open(const std::string& path);
// Whether `file` is a regular file, *bytes long; anything else (a pipe, a terminal, a device)
// can be read only once, from front to back.
bool stream_file_regular(FILE* file, uint64_t* bytes);

#endif
