// The frames a test expects on the board, made as quorl-frame makes them.
#ifndef QUORL_TEST_SHOW_EXPECTED_FRAMES_H
#define QUORL_TEST_SHOW_EXPECTED_FRAMES_H

#include "encode.h"
#include "image_info.h"
#include "image_limits.h"
#include "images.h"
#include "source.h"

#include <gtest/gtest.h>
#include <quorl.h>

#include <stdint.h>

#include <string>
#include <vector>

// The frame quorl-frame encode makes of a (still) picture file with these options.
inline std::string encoded_frame(const std::vector<uint8_t>& file,
                                 const encode_options& options = encode_options{}) {
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    std::string error;
    std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
    EXPECT_TRUE(image_encode(&source, image_max_pixels, options, frame.data(), &info, &error))
        << error;
    return bytes_of(frame);
}

// A whole frame of one colour.
inline std::string colour_frame(uint8_t r, uint8_t g, uint8_t b) {
    std::string frame;
    uint16_t pixel = quorl_pack_rgb(r, g, b);
    for (size_t i = 0; i < QUORL_FRAME_BYTES / 2; ++i) {
        frame += char(pixel & 0xFF);
        frame += char(pixel >> 8);
    }
    return frame;
}

#endif
