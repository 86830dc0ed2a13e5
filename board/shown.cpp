#include "shown.h"

#include "attributes.h"

void picture_unpack_pixel(const uint8_t bytes[2], uint8_t rgb[3]) {
    unsigned value = bytes[0] | bytes[1] << 8;
    unsigned red = value >> 11, green = value >> 5 & 0x3F, blue = value & 0x1F;
    // Bit replication maps full scale to 255 and zero to 0.
    rgb[0] = static_cast<uint8_t>(red << 3 | red >> 2);
    rgb[1] = static_cast<uint8_t>(green << 2 | green >> 4);
    rgb[2] = static_cast<uint8_t>(blue << 3 | blue >> 2);
}

void picture_render(const uint8_t* frame, size_t pixels, unsigned code, uint8_t* rgb) {
    for (size_t i = 0; i < pixels; ++i) {
        picture_unpack_pixel(frame + 2 * i, rgb + 3 * i);
        attribute_apply(code, rgb + 3 * i);
    }
}
