// Where a decoder's rows go: 8-bit RGB rows, top to bottom, alpha composited on black, or rows
// of palette indices into one table.
#ifndef QUORL_IMAGING_SINK_H
#define QUORL_IMAGING_SINK_H

#include "image_info.h"

#include <stdint.h>

#include <functional>

// `plan` sees the header and gives the least scale (0 to 1] that the rows may come at; a decoder
// that can shrink while decoding picks a scale at or above it, else 1.
// `begin` gets the size the rows come at; `row` gets each row, width x 3 bytes.
// A sink may also take rows of palette indices, which are a third of the bytes to move: a
// decoder whose every row is indices into one table (a GIF whose frame fills its screen) then
// hands the table to `palette` before `begin` (256 colours, each R, G, B, 0 in memory order),
// and each row's indices, width bytes, to `indexed_row` in place of its colours to `row`.
struct image_sink {
    std::function<double(const image_info& info)> plan;
    std::function<void(unsigned width, unsigned height)> begin;
    std::function<void(const uint8_t* rgb)> row;
    std::function<void(const uint32_t* colours)> palette;
    std::function<void(const uint8_t* indices)> indexed_row;
};

#endif
