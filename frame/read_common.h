// What the BMP, TGA and PNM readers share: little-endian fields and the picture's allocation;
// the size check and alpha on black are every decoder's, from image.h.
#ifndef QUORL_FRAME_READ_COMMON_H
#define QUORL_FRAME_READ_COMMON_H

#include "image.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

inline unsigned read_le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Width x height black pixels, for a size image_size_allowed has passed.
bool picture_allocate(unsigned width, unsigned height, rgb_image* out, std::string* error);

#endif
