// The size check and allocation the BMP, TGA and PNM readers share.
#include "read_common.h"

#include <stdlib.h>

bool picture_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels,
                          std::string* error) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) {
        *error = "the picture is " + size + " pixels: it has none";
        return false;
    }
    if (width > image_max_side || height > image_max_side || width * height > max_pixels) {
        *error = "the picture is " + size + " pixels; at most " + std::to_string(image_max_side) +
                 " a side and " + std::to_string(max_pixels) + " pixels are read";
        return false;
    }
    return true;
}

bool picture_allocate(unsigned width, unsigned height, rgb_image* out, std::string* error) {
    // Zeroed: whatever a picture leaves unset (skips in RLE) is black.
    pixel_ptr rgb(static_cast<uint8_t*>(calloc(size_t(width) * height, 3)), free);
    if (!rgb) {
        *error = "not enough memory for the picture";
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgb = std::move(rgb);
    return true;
}
