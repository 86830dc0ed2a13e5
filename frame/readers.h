// quorl-frame's own readers for BMP, TGA and PNM: formats simple enough to read whole here,
// strictly, so that a truncated or damaged file is an error and never a picture.
#ifndef QUORL_FRAME_READERS_H
#define QUORL_FRAME_READERS_H

#include "image.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// Each decodes a whole picture to 8-bit RGB (alpha composited on black), refusing one over
// image_max_side a side or over max_pixels pixels before allocating, and failing on truncated
// or corrupt data (one line of English in *error, no "quorl-frame:" prefix).
bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool bmp_signature(const uint8_t* data, size_t size);
bool pnm_signature(const uint8_t* data, size_t size);
bool tga_header_plausible(const uint8_t* data, size_t size); // TGA has no signature
// For `info`: width and height from the header alone; false when not that format.
bool bmp_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);
bool tga_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);
bool pnm_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);

#endif
