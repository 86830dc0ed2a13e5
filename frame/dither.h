// From unrounded colour values to the board's 5-6-5 levels.
#ifndef QUORL_FRAME_DITHER_H
#define QUORL_FRAME_DITHER_H

#include "encode.h"

#include <stdint.h>

#include <vector>

// Turns one row of width x 3 values (0 to 255, unrounded; changed in place) into 8-bit values
// for pack_colour. dither_none rounds and leaves pack_colour to drop the low bits. dither_fs picks
// the nearest level the board shows and spreads the difference Floyd-Steinberg fashion, along
// the row in the direction given; `carry` (width x 3, zero at the start) brings what the row
// above passed down and takes what this row passes on.
void dither_row(dither_mode mode, float* row, unsigned width, bool leftward,
                std::vector<float>* carry, uint8_t* out);

#endif
