// The allocation the BMP, TGA and PNM readers share.
#include "read_common.h"

#include <stdlib.h>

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
