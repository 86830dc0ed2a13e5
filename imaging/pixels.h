// Decoded pixels brought to 8-bit RGB, as every decoder hands its rows on: alpha composited on
// black, palette indices looked up.
#ifndef QUORL_IMAGING_PIXELS_H
#define QUORL_IMAGING_PIXELS_H

#include <stddef.h>
#include <stdint.h>

// One channel's value composited on black.
inline uint8_t over_black(unsigned value, unsigned alpha) {
    return uint8_t((value * alpha + 127) / 255);
}
// RGBA to RGB, alpha composited on black.
void rgba_to_rgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb);
// Palette indices to RGB, through a table as image_sink.palette gets it.
void palette_expand(const uint8_t* indices, size_t pixels, const uint32_t* colours, uint8_t* rgb);

#endif
