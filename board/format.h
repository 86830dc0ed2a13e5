// The board's format, written once for every program: the panel and its frame, how a frame
// crosses the bridge, the 5-6-5 pixel and the control register. The attributes that register
// carries are in attributes.h.
#ifndef QUORL_FORMAT_H
#define QUORL_FORMAT_H

#include <stddef.h>
#include <stdint.h>

// The panel, and its frame: width x height pixels of 2 bytes, row by row, no header.
constexpr unsigned panel_width = 800;
constexpr unsigned panel_height = 600;
constexpr uint32_t frame_bytes = 960000;
static_assert(frame_bytes == panel_width * panel_height * 2, "a frame is the panel's pixels");

// A frame crosses the bridge in blocks of 4,096 bytes, one bridge write each: 234 of them and
// a final one of 1,536. A shorter prefix of a frame ends in a block of what is left.
constexpr uint32_t block_bytes = 4096;
constexpr uint32_t full_blocks = frame_bytes / block_bytes;
constexpr uint32_t last_block_bytes = frame_bytes - full_blocks * block_bytes;
static_assert(full_blocks == 234 && last_block_bytes == 1536, "the board's block schedule");

// Pixel, sent low byte first: red bits 7-3 in bits 15-11, green 7-2 in 10-5, blue 7-3 in 4-0.
// The low bits of each component that do not fit are dropped, never rounded.
inline uint16_t pack_rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}
// `pixels` pixels of one colour, 2 bytes each.
void pack_colour(uint8_t* out, size_t pixels, uint8_t red, uint8_t green, uint8_t blue);
// `pixels` RGB888 pixels (3 bytes each) to 2 bytes each.
void pack_pixels(const uint8_t* rgb, size_t pixels, uint8_t* out);

// The one-byte control register at bridge address 1. Every write replaces all eight bits.
//   bit 7       always 0
//   bits 6-4    attribute code
//   bits 3, 2   always 0
//   bit 1       address clear: while written as 1, the frame write address restarts at 0
//   bit 0       always 0
constexpr uint8_t register_address_clear = 0x02;
constexpr unsigned register_attribute_shift = 4;
constexpr uint8_t register_attribute_field = 0x70;
inline unsigned register_attribute(uint8_t value) {
    return (value & register_attribute_field) >> register_attribute_shift;
}
// `value` with its attribute field set to `code` (low 3 bits); every other bit kept.
inline uint8_t register_with_attribute(uint8_t value, unsigned code) {
    return static_cast<uint8_t>((value & ~register_attribute_field) |
                                ((code & 7u) << register_attribute_shift));
}

#endif
