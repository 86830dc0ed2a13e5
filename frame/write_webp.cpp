// WebP out, lossless: a frame's pixels are exact levels of 5 and 6 bits, which lossy WebP
// would blur and shift in colour; lossless gives them back as they are.
#include "writers.h"

#include <webp/encode.h>

bool webp_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
                std::string* error) {
    uint8_t* data = nullptr;
    size_t size = WebPEncodeLosslessRGB(rgb, int(width), int(height), int(width * 3), &data);
    if (size == 0) {
        WebPFree(data);
        *error = "the WebP picture cannot be made";
        return false;
    }
    out->assign(data, data + size);
    WebPFree(data);
    return true;
}
