// The panel a frame is made for, which every part of quorl-frame shares.
#ifndef QUORL_IMAGING_PANEL_H
#define QUORL_IMAGING_PANEL_H

#include "format.h"

#include <stddef.h>

// A panel's size in pixels; its frame is width x height pixels of 2 bytes, row by row.
struct panel_size {
    unsigned width = panel_width, height = panel_height;
};
constexpr unsigned panel_max_side = 8192;
inline size_t frame_size(panel_size panel) { return size_t{panel.width} * panel.height * 2; }

#endif
