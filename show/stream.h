// Frames from a pipe or file on standard input, one after another, each exactly a frame.
#ifndef QUORL_SHOW_STREAM_H
#define QUORL_SHOW_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

enum stream_result {
    stream_frame,   // a whole frame was read
    stream_end,     // the input ended between frames
    stream_short,   // it ended inside a frame; *got tells how far
    stream_failed,  // the read failed; *error tells why
    stream_stopped, // a stop was asked for while waiting
};

// Standard input in binary mode (Windows would otherwise turn CR LF into LF).
void stream_binary_input();

// Reads `bytes` bytes from `fd` into `frame`.
stream_result stream_read(int fd, uint8_t* frame, size_t bytes, size_t* got, std::string* error);

#endif
