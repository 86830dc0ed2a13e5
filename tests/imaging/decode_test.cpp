// Frames to pictures: the widening other tools use, the attribute effects, and round trips.
#include "testing.h"

#include "codecs.h"
#include "format.h"
#include "frame_picture.h"
#include "options.h"
#include "pattern.h"
#include "shown.h"

#include <stdlib.h>

#include <algorithm>

// Decodes 5-6-5 frames into pictures and holds the pixels against answers reached another way: a
// bit formula, a table of colours, the encoder, ffmpeg and a direct rendering. A test builds a
// frame, passes it with an attribute code through frame_to_picture, then reads the file back. The
// default panel, 800x600, is shared by the tests and sets the size of their frames. Pixels read
// back take three bytes, so pixel i starts at byte 3 * i.
static const panel_size board;

// Every 16-bit value once, then again from the start, low byte first.
static std::vector<uint8_t> all_values_frame() {
    std::vector<uint8_t> frame(frame_size(board));
    // The 480000 pixels outnumber the 65536 values, and the casts drop the bits above the
    // sixteenth: pixel 70000 holds 4464, which is 70000 - 65536.
    for (size_t i = 0; i < frame.size() / 2; ++i) {
        frame[2 * i] = uint8_t(i);
        frame[2 * i + 1] = uint8_t(i >> 8);
    }
    return frame;
}

// Read by libspng itself, not through quorl-frame's decoding.
static std::vector<uint8_t> png_pixels(const std::vector<uint8_t>& png, int* width, int* height) {
    unsigned w = 0, h = 0;
    std::vector<uint8_t> out = on_black(png_rgba(png, &w, &h));
    *width = int(w);
    *height = int(h);
    return out;
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. A failed
// conversion therefore carries on, and callers that index the result check its size first.
static std::vector<uint8_t> decoded_pixels(const std::vector<uint8_t>& frame, unsigned code) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(frame_to_picture(frame.data(), board, code, picture_format_png, &png, &error))
        << error;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = png_pixels(png, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    return rgb;
}

TEST(frame_decode, widens_levels_as_rgb565le_to_rgb24_does) {
    std::vector<uint8_t> frame = all_values_frame();
    std::vector<uint8_t> rgb = decoded_pixels(frame, 0);
    ASSERT_EQ(rgb.size(), size_t{800} * 600 * 3);
    // Up to 65536 the pixel's index is also its value; the pixels after that only repeat.
    for (size_t i = 0; i < 65536; ++i) {
        unsigned v = unsigned(i);
        // Each field shifted to the top of its byte, its top bits repeated below.
        unsigned r = (v >> 8 & 0xF8) | v >> 13, g = (v >> 3 & 0xFC) | (v >> 9 & 0x03);
        // For 0x8408 the three fields give 0x80 | 4 = 132, 0x80 | 2 = 130 and 0x40 | 2 = 66. Red
        // needs no mask on its low part, as a 16-bit value shifted down by 13 is at most 7.
        unsigned b = (v << 3 & 0xF8) | (v >> 2 & 0x07);
        ASSERT_EQ(rgb[3 * i], r) << std::hex << v;
        ASSERT_EQ(rgb[3 * i + 1], g) << std::hex << v;
        ASSERT_EQ(rgb[3 * i + 2], b) << std::hex << v;
    }
}

TEST(frame_decode, attribute_effects) {
    // Pixel 0: 5-6-5 (16, 32, 8), shown as (132, 130, 66); pixel 1: yellow; pixel 2: black.
    std::vector<uint8_t> frame(frame_size(board));
    // Low byte first: 16 << 11 | 32 << 5 | 8 is 0x8408, and yellow is 0xFFE0.
    const uint8_t first[6] = {0x08, 0x84, 0xE0, 0xFF, 0x00, 0x00};
    std::copy(first, first + 6, frame.begin());
    // REVERSE takes each channel from 255, so 132 becomes 123. Grey is weighted by channel and
    // keeps its eight bits: yellow gives 226, which is not a level five bits can show.
    struct effect {
        const char* name;
        std::vector<uint8_t> shown; // the three pixels
    } effects[] = {
        {"NO_CHANGE", {132, 130, 66, 255, 255, 0, 0, 0, 0}},
        {"ONLY_R", {132, 0, 0, 255, 0, 0, 0, 0, 0}},
        {"ONLY_G", {0, 130, 0, 0, 255, 0, 0, 0, 0}},
        {"ONLY_B", {0, 0, 66, 0, 0, 0, 0, 0, 0}},
        {"RGB2GRAY", {123, 123, 123, 226, 226, 226, 0, 0, 0}},
        {"REVERSE", {123, 125, 189, 0, 0, 255, 255, 255, 255}},
        {"NOT_DISPLAY", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const effect& e : effects) {
        SCOPED_TRACE(e.name);
        // Not 0, which shows the frame unchanged: a parse that wrote nothing would then pass for
        // NO_CHANGE.
        unsigned code = 99;
        ASSERT_TRUE(parse_attribute(e.name, &code));
        std::vector<uint8_t> rgb = decoded_pixels(frame, code);
        ASSERT_GE(rgb.size(), 9u);
        EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 9), e.shown);
    }
    unsigned code = 0;
    // Names are matched with their case.
    EXPECT_FALSE(parse_attribute("only_r", &code));
}

TEST(frame_decode, frame_to_picture_to_frame_is_identical) {
    std::vector<uint8_t> patterned(frame_size(board));
    std::string error;
    ASSERT_TRUE(pattern_make("ramps", board, patterned.data(), &error));
    // Two channels of noise are two bytes a pixel, so the picture's bytes serve directly as a
    // frame.
    std::vector<uint8_t> noisy = varied_picture(800, 600, 2, 7).pixels;
    for (const std::vector<uint8_t>* frame : {&noisy, &patterned}) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(frame_to_picture(frame->data(), board, 0, picture_format_png, &png, &error))
            << error;
        rgb_image picture = decoded(png);
        ASSERT_TRUE(picture.rgb);
        // The picture is already the panel's size and holds only levels the panel has, so
        // dithering finds no error to pass on and both modes must return the same bytes.
        for (dither_mode dither : {dither_none, dither_fs}) {
            encode_options options;
            options.dither = dither;
            std::vector<uint8_t> back(frame->size());
            frame_encode(picture.rgb.get(), picture.width, picture.height, options, back.data());
            EXPECT_EQ(back, *frame) << "dither " << dither;
        }
    }
}

// Where ffmpeg is installed, its own picture of the frame is compared too.
TEST(frame_decode, matches_ffmpeg_where_installed) {
#ifdef _WIN32
    GTEST_SKIP() << "checked on Linux only";
#else
    // Tested before the workspace is made, so a skip leaves no folder behind.
    if (system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
    fs::path folder = workspace_make();
    std::string frame = (folder / "a.bin").string(), png = (folder / "out.png").string();
    write_all(frame, all_values_frame());
    // Raw video has no header, so the size and the low-byte-first 5-6-5 layout must be given; -y
    // keeps ffmpeg from asking before it overwrites.
    std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt rgb565le -s 800x600 -i " + frame + " " + png;
    ASSERT_EQ(system(command.c_str()), 0);
    int width = 0, height = 0;
    std::vector<uint8_t> theirs = png_pixels(read_all(png), &width, &height);
    workspace_remove(folder.string());
    // Both pictures are read by the same PNG reader, so a difference can only come from how the
    // frame was widened.
    EXPECT_EQ(theirs, decoded_pixels(all_values_frame(), 0));
#endif
}

// Mean and largest difference between two pictures of the same size, over every channel.
static void differences(const uint8_t* a, const uint8_t* b, size_t bytes, double* mean,
                        int* largest) {
    // Both buffers must hold the given number of bytes, which must not be 0. {10, 20} against {12,
    // 20} gives a mean of 1 and a largest of 2.
    uint64_t sum = 0;
    *largest = 0;
    for (size_t i = 0; i < bytes; ++i) {
        int d = abs(int(a[i]) - int(b[i]));
        sum += unsigned(d);
        *largest = std::max(*largest, d);
    }
    *mean = double(sum) / double(bytes);
}

TEST(frame_decode, every_format_reads_back_as_the_picture_the_board_shows) {
    struct frame_case {
        const char* name;
        panel_size panel;
        std::vector<uint8_t> frame;
    };
    // The bars must stay first: the last check below takes frames[0] again.
    std::vector<frame_case> frames;
    for (const char* pattern : {"bars", "ramps", "grid"}) {
        std::vector<uint8_t> frame(frame_size(board));
        std::string error;
        ASSERT_TRUE(pattern_make(pattern, board, frame.data(), &error)) << error;
        frames.push_back({pattern, board, frame});
    }
    frames.push_back({"noise", board, varied_picture(800, 600, 2, 7).pixels});
    // An odd width: BMP rows padded to 4 bytes.
    frames.push_back({"37x5 noise", panel_size{37, 5}, varied_picture(37, 5, 2, 3).pixels});
    for (const frame_case& f : frames) {
        for (unsigned code : {0u, 4u}) {
            size_t pixels = size_t{f.panel.width} * f.panel.height;
            std::vector<uint8_t> shown(pixels * 3);
            // The reference is rendered straight from the frame, once for each attribute, and
            // every format is compared with it.
            picture_render(f.frame.data(), pixels, code, shown.data());
            for (int format = 0; format < picture_format_count; ++format) {
                SCOPED_TRACE(std::string(f.name) + " as " + picture_format_names[format] +
                             ", attribute " + std::to_string(code));
                std::vector<uint8_t> file;
                std::string error;
                ASSERT_TRUE(frame_to_picture(f.frame.data(), f.panel, code, picture_format(format),
                                             &file, &error))
                    << error;
                rgb_image back = decoded(file);
                ASSERT_TRUE(back.rgb);
                // The sizes must agree before the pixels are compared, since the comparison reads
                // as many bytes as the reference has.
                ASSERT_EQ(back.width, f.panel.width);
                ASSERT_EQ(back.height, f.panel.height);
                double mean = 0;
                int largest = 0;
                differences(back.rgb.get(), shown.data(), shown.size(), &mean, &largest);
                if (format != picture_format_jpeg) {
                    EXPECT_EQ(largest, 0);
                } else if (std::string(f.name).find("noise") == std::string::npos) {
                    // Patterns keep their levels within a few steps, edges included.
                    EXPECT_LT(mean, 1.0);
                    EXPECT_LT(largest, 48);
                } else {
                    // Noise is JPEG's worst case: close on average.
                    EXPECT_LT(mean, 8.0);
                }
            }
        }
    }
    // The PNG is today's, byte for byte: the board model's own drawing.
    std::vector<uint8_t> ours, boards;
    std::string error;
    // Both calls must succeed before the comparison, as two empty files would be equal too.
    ASSERT_TRUE(
        frame_to_picture(frames[0].frame.data(), board, 0, picture_format_png, &ours, &error));
    ASSERT_TRUE(picture_png(frames[0].frame.data(), 800, 600, 0, png_settings{}, &boards));
    EXPECT_EQ(ours, boards);
}
