// libFuzzer entry: any bytes through format detection, the decoders' limits and the glue
// around each library, and on into a small frame, as encode reads a file.
#include "frame.h"
#include "image.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A lower pixel limit than the program's keeps each run quick; the paths are the same.
    encode_options options;
    options.panel = {64, 48};
    options.fit = fit_mode(size % 3);
    options.rotate = unsigned(size / 3 % 4) * 90;
    options.dither = size / 12 % 2 ? dither_none : dither_fs;
    std::vector<uint8_t> frame(frame_size(options.panel));
    encode_options used = options;
    image_info header;
    frame_writer writer;
    image_sink sink;
    sink.plan = [&](const image_info& info) {
        header = info;
        orientation_apply(info.orientation, options.rotate, &used);
        return frame_least_scale(info.width, info.height, used);
    };
    sink.begin = [&](unsigned width, unsigned height) {
        frame_start(&writer, header.width, header.height, width, height, used, frame.data());
    };
    sink.row = [&](const uint8_t* rgb) { frame_push(&writer, rgb); };
    byte_source source = source_memory(data, size);
    image_info info;
    std::string error;
    image_read(&source, uint64_t{1} << 20, sink, &info, &error);
    return 0;
}
