// A picture held whole in 8-bit RGB.
#ifndef QUORL_IMAGING_RGB_IMAGE_H
#define QUORL_IMAGING_RGB_IMAGE_H

#include <stdint.h>

#include <memory>

// 3 bytes a pixel, row by row.
using pixel_ptr = std::unique_ptr<uint8_t, void (*)(void*)>;
struct rgb_image {
    unsigned width = 0, height = 0;
    pixel_ptr rgb{nullptr, nullptr};
};

#endif
