// A check on JPEG input that the packaged stb decoder lacks.
#ifndef QUORL_FRAME_JPEG_GUARD_H
#define QUORL_FRAME_JPEG_GUARD_H

#include <stddef.h>
#include <stdint.h>

// False when the bytes would be read as a JPEG and hold a Huffman table of more than 256
// codes, which stb_image (up to at least the 2022 snapshot Debian 12 ships) writes past its
// tables, or when the tables are too many to check.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size);

#endif
