// How the board shows its frame: 16-bit 5-6-5 pixels, low byte first, widened to
// 8 bits a channel by bit replication, then the display attribute's effect applied.
// The simulated board and the frame tool share this one definition.
#ifndef QUORL_PICTURE_H
#define QUORL_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#include "format.h"

// The effects of the attribute codes (format.h), as the board applies them.
enum picture_attribute : unsigned {
    show_as_is = 0,
    show_only_red = 1,
    show_only_green = 2,
    show_only_blue = 3,
    show_grey = 4,
    show_reversed = 5,
    show_nothing = 6,
};

// One pixel's 8-bit red, green and blue, exactly as widened from its 5-6-5 value.
void picture_unpack_pixel(const uint8_t bytes[2], uint8_t rgb[3]);
// Applies attribute `code` to one 8-bit pixel; code 7 has no effect, like code 0.
void picture_apply(unsigned code, uint8_t rgb[3]);
// `pixels` frame pixels to 3 bytes each, as the board shows them under attribute `code`.
void picture_render(const uint8_t* frame, size_t pixels, unsigned code, uint8_t* rgb);

#endif
