// Frames from a pipe or file on standard input, one after another, each exactly a frame.
#ifndef QUORL_SHOW_STREAM_H
#define QUORL_SHOW_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

enum frame_read_result {
    read_frame,   // a whole frame was read
    read_end,     // the input ended between frames
    read_short,   // it ended inside a frame; *got tells how far
    read_failed,  // the read failed; *error tells why
    read_stopped, // a stop was asked for while waiting
};

// Standard input in binary mode (Windows would otherwise turn CR LF into LF).
void stream_binary_input();

// Reads `bytes` bytes from `fd` into `frame`.
frame_read_result stream_read(int fd, uint8_t* frame, size_t bytes, size_t* got,
                              std::string* error);

#endif
