// From unrounded colour values to the board's 5-6-5 pixels.
#ifndef QUORL_IMAGING_DITHER_H
#define QUORL_IMAGING_DITHER_H

#include "encode.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Turns one row of width x 3 values (0 to 255 << resample_fraction_bits, unrounded; changed in
// place) into 5-6-5 pixels, pixel u at out + u x step bytes. dither_none rounds and drops the
// low bits as pack_rgb does. dither_fs picks the nearest level the board shows and spreads the
// difference Floyd-Steinberg fashion, along the row in the direction given; `carry` ((width + 2) x
// 3, zero at the start) brings what the row above passed down and takes what this row passes on.
void dither_row(dither_mode mode, int32_t* row, unsigned width, bool leftward,
                std::vector<int32_t>* carry, uint8_t* out, ptrdiff_t step);
// The same for a row of width x 3 bytes, as a picture at the size it is shown has them, with
// `scratch` for the values on their way (resized as needed).
void dither_bytes(dither_mode mode, const uint8_t* rgb, unsigned width, bool leftward,
                  std::vector<int32_t>* carry, std::vector<int32_t>* scratch, uint8_t* out,
                  ptrdiff_t step);

#endif
