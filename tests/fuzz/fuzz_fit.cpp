// libFuzzer entry: the fit, the scale a decoder may shrink to, turning and scaling, for any
// picture, panel and options the bytes choose, with rows at any scale from M/8 to whole.
#include "encode.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    // Sides up to 1024 for the picture, 256 for the panel: every ratio either way round.
    unsigned width = 1 + (data[0] | (data[1] & 3) << 8),
             height = 1 + (data[2] | (data[3] & 3) << 8);
    encode_options options;
    options.panel = {1u + data[4], 1u + data[5]};
    options.fit = fit_mode(data[6] % 3);
    options.dither = data[6] / 3 % 2 ? dither_none : dither_fs;
    orientation_apply(data[7] % 10, unsigned(data[8] % 4) * 90, &options);
    double least = frame_least_scale(width, height, options);
    if (!(least > 0 && least <= 1)) abort();
    // As a JPEG decoder would: the smallest M/8 at or above it, rounded up, or more.
    unsigned m = unsigned(ceil(least * 8 - 1e-9));
    m = std::min(8u, std::max(m, 1u) + data[9] % 3);
    unsigned got_width = (width * m + 7) / 8, got_height = (height * m + 7) / 8;
    std::vector<uint8_t> frame(frame_size(options.panel)), row(size_t{got_width} * 3);
    frame_writer writer;
    frame_start(&writer, width, height, got_width, got_height, options, frame.data());
    for (unsigned y = 0; y < got_height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = data[(y * 131 + i) % size];
        frame_push(&writer, row.data());
    }
    return 0;
}
