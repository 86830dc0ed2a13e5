// quorl-frame's own readers for BMP, TGA and PNM: formats simple enough to read here, strictly,
// so that a truncated or damaged file is an error and never a picture.
#ifndef QUORL_IMAGING_READERS_H
#define QUORL_IMAGING_READERS_H

#include "decoder.h"
#include "rgb_image.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// Each reads its picture from the start of `source` as image_read does (refusing one over the
// limits before reading its pixels, failing on truncated or corrupt data with one line of English
// in *error, no "quorl-frame:" prefix). Rows are handed on as they are read where the file stores
// them top first; a bottom-up picture's pixels, or RLE data, are held in memory (in place for a
// memory source) and its rows read from there, top first, so that no picture is held decoded.
image_decoder bmp_decode, tga_decode, pnm_decode;
// The same from memory into a whole picture of 8-bit RGB (alpha composited on black).
bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error);
bool bmp_signature(const uint8_t* data, size_t size);
// A BMP signature and a header that holds together in a file of file_bytes: a known header size,
// a pixel offset past it and within the file, one plane, a depth BMP has, a size of pixels.
bool bmp_header_fits(const uint8_t* head, size_t head_bytes, uint64_t file_bytes);
bool pnm_signature(const uint8_t* data, size_t size);
bool tga_header_plausible(const uint8_t* data, size_t size); // TGA has no signature
// For `info`: width and height from the header alone; false when not that format.
bool bmp_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);
bool tga_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);
bool pnm_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height);

#endif
