#include "main.h"

#include <gtest/gtest.h>

struct pixel_case {
    uint8_t red, green, blue;
    uint8_t first, second; // the bytes in the order they are sent
};

static const pixel_case pixel_cases[] = {
    {255, 255, 255, 0xFF, 0xFF},
    {0, 0, 0, 0x00, 0x00},
    {255, 0, 0, 0x00, 0xF8},
    {0, 255, 0, 0xE0, 0x07},
    {0, 0, 255, 0x1F, 0x00},
    {128, 25, 22, 0xC2, 0x80},
    // Low bits are dropped, never rounded up.
    {7, 3, 7, 0x00, 0x00},
    {0x0F, 0x07, 0x0F, 0x21, 0x08},
};

TEST(pixel, packs_five_six_five_low_byte_first) {
    for (const pixel_case& c : pixel_cases) {
        uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(fill_rgb(buffer, 2, c.red, c.green, c.blue), 0);
        for (int i = 0; i < 4; i += 2) {
            EXPECT_EQ(buffer[i], c.first)
                << int(c.red) << "," << int(c.green) << "," << int(c.blue);
            EXPECT_EQ(buffer[i + 1], c.second)
                << int(c.red) << "," << int(c.green) << "," << int(c.blue);
        }
        // Nothing past the pixels it was asked for.
        EXPECT_EQ(buffer[4], 0xAA);
        EXPECT_EQ(buffer[5], 0xAA);
    }
}
