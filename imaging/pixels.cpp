#include "pixels.h"

#include <string.h>

void rgba_to_rgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
    for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c) rgb[c] = over_black(rgba[c], alpha);
    }
}

void palette_expand(const uint8_t* indices, size_t pixels, const uint32_t* colours, uint8_t* rgb) {
    if (pixels == 0) return;
    // A store of four bytes a pixel, its last overwritten by the next pixel's; three for the last.
    for (size_t i = 0; i + 1 < pixels; ++i) memcpy(rgb + 3 * i, &colours[indices[i]], 4);
    memcpy(rgb + 3 * (pixels - 1), &colours[indices[pixels - 1]], 3);
}
