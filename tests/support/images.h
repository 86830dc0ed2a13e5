// Pictures for the frame tool's tests and fuzz seeds, made in memory, in every format it reads.
#ifndef QUORL_FRAME_TEST_IMAGES_H
#define QUORL_FRAME_TEST_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

// Pixels, `channels` bytes each (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), row by row.
struct test_picture {
    unsigned width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;
};

// Every value differs from its neighbours in all channels, as a noisy photo's would.
test_picture varied_picture(unsigned width, unsigned height, unsigned channels, unsigned seed);
// One colour throughout.
test_picture flat_picture(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b);

// The picture as a file: "png", "bmp", "tga", "jpg" (quality 95), "pnm" (RGB or grey only)
// or "gif" (RGB, at most 128 colours). Empty for a format or picture it cannot be.
std::vector<uint8_t> picture_file(const test_picture& picture, const std::string& format);
extern const char* const picture_formats[6];

#endif
