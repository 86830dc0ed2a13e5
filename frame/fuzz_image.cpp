// libFuzzer entry: any bytes through the picture decoder and on into a small frame.
#include "frame.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rgb_image picture;
    std::string error;
    // A lower pixel limit than the program's keeps each run quick; the paths are the same.
    if (!image_decode(data, size, uint64_t{1} << 22, &picture, &error)) return 0;
    // The fit, turn and dither follow the input's size, so every combination is reached.
    encode_options options;
    options.panel = {64, 48};
    options.fit = fit_mode(size % 3);
    options.rotate = unsigned(size / 3 % 4) * 90;
    options.dither = size / 12 % 2 ? dither_none : dither_fs;
    std::vector<uint8_t> frame(frame_size(options.panel));
    frame_encode(picture.rgb.get(), picture.width, picture.height, options, frame.data());
    return 0;
}
