// What the BMP, TGA and PNM readers share: little-endian fields, exact reads from the source, the
// file's bytes held where a layout needs them, and a whole picture collected for the callers that
// want one; the size check and alpha on black are every decoder's (image_limits.h, pixels.h).
#ifndef QUORL_IMAGING_READ_COMMON_H
#define QUORL_IMAGING_READ_COMMON_H

#include "decoder.h"
#include "rgb_image.h"
#include "source.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline unsigned read_le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Exactly `size` bytes read or passed over; false when the data ends first or the source fails.
bool read_exact(byte_source* source, uint8_t* out, size_t size);
bool skip_exact(byte_source* source, uint64_t size);
// Why a read came up short: the source's own failure, else the format's `truncated`.
std::string short_read(const byte_source& source, const char* truncated);

// The next bytes of the file, held in memory for a layout that is not read in order: where
// they are for a memory source, else read into `store`. hold_exact takes `size` bytes, failing
// when there are fewer; hold_rest takes all that is left, failing past max_bytes.
bool hold_exact(byte_source* source, size_t size, std::vector<uint8_t>* store,
                const uint8_t** data);
bool hold_rest(byte_source* source, uint64_t max_bytes, std::vector<uint8_t>* store,
               const uint8_t** data, size_t* size, std::string* error);
// What holding the rest of the file adds to the budget: nothing for a memory source, whose bytes
// are counted already, a plain file's rest, and nothing known for a pipe (hold_rest bounds it).
uint64_t rest_cost(const byte_source& source);

// For bmp_read, tga_read and pnm_read: a whole picture from memory through a reader.
bool read_whole_picture(image_decoder* decode, const uint8_t* data, size_t size,
                        uint64_t max_pixels, rgb_image* out, std::string* error);

#endif
