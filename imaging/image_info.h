// What a picture's header says.
#ifndef QUORL_IMAGING_IMAGE_INFO_H
#define QUORL_IMAGING_IMAGE_INFO_H

#include <stdint.h>

// `orientation` is the EXIF value, 1 to 8 (1: as stored).
struct image_info {
    const char* format = "";
    unsigned width = 0, height = 0;
    unsigned orientation = 1;
    unsigned scaled_width = 0, scaled_height = 0; // the size its rows came at
    // What decoding it takes, from its header alone: its file where held, the decoder's own
    // buffers and any canvas. The same whether only the header is read or the whole picture.
    uint64_t memory = 0;
};

#endif
