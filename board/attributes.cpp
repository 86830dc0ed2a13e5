#include "attributes.h"

#include <string.h>

const char* const attribute_names[attribute_count] = {
    "NO_CHANGE", "ONLY_R", "ONLY_G", "ONLY_B", "RGB2GRAY", "REVERSE", "NOT_DISPLAY"};

int attribute_code(const char* name) {
    for (int code = 0; name && code < attribute_count; ++code)
        if (strcmp(name, attribute_names[code]) == 0) return code;
    return -1;
}

void attribute_apply(unsigned code, uint8_t rgb[3]) {
    switch (code) {
    case attribute_only_r:
        rgb[1] = rgb[2] = 0;
        break;
    case attribute_only_g:
        rgb[0] = rgb[2] = 0;
        break;
    case attribute_only_b:
        rgb[0] = rgb[1] = 0;
        break;
    case attribute_rgb2gray: {
        // In integers, rounded.
        unsigned y = (299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] + 500) / 1000;
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(y);
        break;
    }
    case attribute_reverse:
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(255 - rgb[i]);
        break;
    case attribute_not_display:
        rgb[0] = rgb[1] = rgb[2] = 0;
        break;
    default:
        break;
    }
}
