// Scaling with a proper filter: area averaging when shrinking, linear when enlarging.
#ifndef QUORL_FRAME_RESAMPLE_H
#define QUORL_FRAME_RESAMPLE_H

#include <stdint.h>

#include <functional>

// A part of the source picture in pixels, fractional where it crops.
struct source_window {
    double x, y, width, height;
};

// Scales `window` of a width x height RGB picture to out_width x out_height and hands over the
// result one row at a time, top to bottom: out_width x 3 values from 0 to 255, unrounded.
// The row may be changed by the receiver.
void resample_rows(const uint8_t* rgb, unsigned width, unsigned height, source_window window,
                   unsigned out_width, unsigned out_height,
                   const std::function<void(unsigned y, float* row)>& receive);

#endif
