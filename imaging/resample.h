// Scaling with a proper filter: area averaging when shrinking, linear when enlarging. All in
// integers, so every build and processor gives the same values.
#ifndef QUORL_IMAGING_RESAMPLE_H
#define QUORL_IMAGING_RESAMPLE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

// A part of the source picture in pixels, fractional where it crops.
struct source_window {
    double x, y, width, height;
};

// Values handed on are 8-bit levels with this many bits below the point.
constexpr int resample_fraction_bits = 12;

// One axis: output position i takes `count[i]` source positions from `first[i]`, with the
// weights at weight[start[i]...], which add up to 1 << resample_weight_bits.
constexpr int resample_weight_bits = 14;
struct axis_taps {
    std::vector<unsigned> first, count;
    std::vector<size_t> start;
    std::vector<int32_t> weight;
    unsigned widest = 0;
    bool identity = false; // each output position is one source position, in order
    // The same as `widest` taps each, from packed_first[i], the ones not taken weighing 0: a loop
    // of a fixed count, for mixing across.
    std::vector<unsigned> packed_first;
    std::vector<int32_t> packed_weight;
};

// Scales `window` of a width x height RGB picture to out_width x out_height as its rows come
// in, top to bottom, and hands over each output row as soon as the rows it mixes are in:
// out_width x 3 values from 0 to 255 << resample_fraction_bits, unrounded, which the receiver
// may change.
using row_receiver = std::function<void(unsigned y, int32_t* row)>;
// Where nothing is scaled at all, the source's own bytes of each output row instead, when given
// (out_width x 3 of them).
using bytes_receiver = std::function<void(unsigned y, const uint8_t* rgb)>;
struct resampler {
    axis_taps across, down;
    unsigned out_width = 0, out_height = 0;
    unsigned pushed = 0, emitted = 0;
    std::vector<int32_t> ring, row; // source rows mixed across, by row number modulo down.widest
    std::vector<int64_t> sum;
    row_receiver receive;
    bytes_receiver receive_bytes;
};
void resample_start(resampler* r, unsigned width, unsigned height, source_window window,
                    unsigned out_width, unsigned out_height, row_receiver receive,
                    bytes_receiver receive_bytes = nullptr);
void resample_push(resampler* r, const uint8_t* rgb);

#endif
