// WebP out, lossless: a frame's pixels are exact levels of 5 and 6 bits, which lossy WebP
// would blur and shift in colour; lossless gives them back as they are.
#include "writers.h"

#include <memory>

#include <webp/encode.h>

bool webp_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
                std::string* error) {
    uint8_t* data = nullptr;
    size_t size = WebPEncodeLosslessRGB(rgb, int(width), int(height), int(width * 3), &data);
    // Freed even when the copy runs out of memory.
    std::unique_ptr<uint8_t, void (*)(void*)> file(data, WebPFree);
    if (size == 0) {
        *error = "the WebP picture cannot be made";
        return false;
    }
    out->assign(file.get(), file.get() + size);
    return true;
}
