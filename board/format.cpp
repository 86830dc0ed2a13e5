#include "format.h"

static void put(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void pack_colour(uint8_t* out, size_t pixels, uint8_t red, uint8_t green, uint8_t blue) {
    uint16_t value = pack_rgb(red, green, blue);
    for (size_t i = 0; i < pixels; ++i) put(out + 2 * i, value);
}

void pack_pixels(const uint8_t* rgb, size_t pixels, uint8_t* out) {
    for (size_t i = 0; i < pixels; ++i, rgb += 3)
        put(out + 2 * i, pack_rgb(rgb[0], rgb[1], rgb[2]));
}
