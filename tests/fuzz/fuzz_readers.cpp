// libFuzzer entry: any bytes through the BMP, TGA and PNM readers, each of which must fail
// cleanly or give a picture whose size its header alone also gives.
#include "readers.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

using reader = bool (*)(const uint8_t*, size_t, uint64_t, rgb_image*, std::string*);
using sizer = bool (*)(const uint8_t*, size_t, unsigned*, unsigned*);

void check(reader read, sizer size_of, bool recognised, const uint8_t* data, size_t size) {
    rgb_image picture;
    std::string error;
    // A lower pixel limit than the program's keeps each run quick; the paths are the same.
    if (!read(data, size, uint64_t{1} << 22, &picture, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) abort();
        return;
    }
    unsigned width = 0, height = 0;
    if (!recognised || !size_of(data, size, &width, &height) || width != picture.width ||
        height != picture.height || !picture.rgb)
        abort();
    // Every byte of the picture is read, so that ASan and MSan see what was never written.
    unsigned sum = 0;
    const uint8_t* p = picture.rgb.get();
    for (size_t i = 0; i < size_t{width} * height * 3; ++i) sum += p[i];
    volatile unsigned sink = sum;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(bmp_read, bmp_size, bmp_signature(data, size), data, size);
    check(tga_read, tga_size, tga_header_plausible(data, size), data, size);
    check(pnm_read, pnm_size, pnm_signature(data, size), data, size);
    return 0;
}
