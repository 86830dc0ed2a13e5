// What the BMP, TGA and PNM readers share: little-endian fields, the size check before the
// pixels are allocated, and alpha on black.
#ifndef QUORL_FRAME_READ_COMMON_H
#define QUORL_FRAME_READ_COMMON_H

#include "frame.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

inline unsigned read_le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint8_t over_black(unsigned v, unsigned alpha) { return uint8_t((v * alpha + 127) / 255); }

// False, saying why, for a picture with no pixels or one beyond the limits.
bool picture_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string* error);
// Width x height black pixels, for a size picture_size_allowed has passed.
bool picture_allocate(unsigned width, unsigned height, rgb_image* out, std::string* error);

#endif
