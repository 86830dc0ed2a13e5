// BMP, TGA and PNM until their own readers replace these: stb's decoders behind the interface
// those readers have. Each decodes a whole picture to 8-bit RGB (alpha composited on black),
// refusing one over image_max_side a side or over max_pixels pixels before allocating, and
// fails on truncated or corrupt data (one line in *error).
#ifndef QUORL_FRAME_STB_READERS_H
#define QUORL_FRAME_STB_READERS_H

#include "frame.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool bmp_signature(const uint8_t* data, size_t size);
bool pnm_signature(const uint8_t* data, size_t size);
bool tga_header_plausible(const uint8_t* data, size_t size);
// Width and height from the header alone; false when not that format.
bool bmp_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h);
bool tga_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h);
bool pnm_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h);

#endif
