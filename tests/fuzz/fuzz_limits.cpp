// libFuzzer entry: any bytes through format detection, the decoders' limits and the glue
// around each library, and on into a small frame, as encode reads a file.
#include "encode.h"
#include "image_info.h"
#include "source.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A lower pixel limit than the program's keeps each run quick; the paths are the same.
    encode_options options;
    options.panel = {64, 48};
    options.fit = fit_mode(size % 3);
    options.rotate = unsigned(size / 3 % 4) * 90;
    options.dither = size / 12 % 2 ? dither_none : dither_fs;
    options.orient = size / 24 % 2 == 0;
    std::vector<uint8_t> frame(frame_size(options.panel));
    byte_source source = source_from_memory(data, size);
    image_info info;
    std::string error;
    image_encode(&source, uint64_t{1} << 20, options, frame.data(), &info, &error);
    return 0;
}
