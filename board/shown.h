// How the board shows its frame: 16-bit 5-6-5 pixels, low byte first, widened to 8 bits a
// channel by bit replication, then the display attribute's effect applied; and that picture
// drawn as a PNG file. The simulated board and the frame tool share this one definition.
#ifndef QUORL_BOARD_SHOWN_H
#define QUORL_BOARD_SHOWN_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "format.h"

// One pixel's 8-bit red, green and blue, exactly as widened from its 5-6-5 value.
void picture_unpack_pixel(const uint8_t bytes[2], uint8_t rgb[3]);
// `pixels` frame pixels to 3 bytes each, as the board shows them under attribute `code`.
void picture_render(const uint8_t* frame, size_t pixels, unsigned code, uint8_t* rgb);

// How hard the PNG writer works: its zlib level, and the one row filter it uses for every row,
// or -1 to try each filter on each row and keep the smallest.
struct png_settings {
    int level = 8;
    int filter = -1;
};
// Pixels of 3 bytes, row after row, as the bytes of a PNG file; false when it cannot be encoded.
bool picture_png_rgb(const uint8_t* rgb, unsigned width, unsigned height, png_settings settings,
                     std::vector<uint8_t>* png);
// How the board's screen is drawn where it is drawn often (the simulated board's screen.png at
// every frame, quorl-serve's at every request): speed before size, one filter for every row.
constexpr png_settings screen_png_settings{5, 1};
// A width x height frame as the board shows it under `code`, as the bytes of a PNG file;
// false when it cannot be encoded.
bool picture_png(const uint8_t* frame, unsigned width, unsigned height, unsigned code,
                 png_settings settings, std::vector<uint8_t>* png);

#endif
