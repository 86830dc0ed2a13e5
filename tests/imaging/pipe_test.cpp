// Rows through the second thread: every one, in order, as it was pushed, whatever the pace of
// either side, and none left behind when the pipe finishes.
#include "pipe.h"

#include "codecs.h"
#include "system.h"
#include "testing.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

static std::vector<uint8_t> row_of(size_t bytes, unsigned n) {
    std::vector<uint8_t> row(bytes);
    for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(n * 31 + i);
    return row;
}

TEST(pipe, hands_over_every_row_in_order) {
    struct pace {
        const char* name;
        size_t row_bytes;
        unsigned rows;
        bool slow_reader, slow_writer;
    };
    // Narrow rows fill many slots, rows wider than the pipe's memory get the two it always has.
    const pace cases[] = {
        {"even", 2400, 1000, false, false},      {"slow reader", 2400, 600, true, false},
        {"slow writer", 2400, 300, false, true}, {"one byte", 1, 5000, false, false},
        {"wide rows", 400000, 40, true, false},  {"no rows", 2400, 0, false, false},
    };
    for (const pace& c : cases) {
        std::vector<std::string> taken;
        row_pipe pipe;
        ASSERT_TRUE(pipe_start(&pipe, c.row_bytes, [&](const uint8_t* row) {
            if (c.slow_reader) std::this_thread::sleep_for(std::chrono::microseconds(50));
            taken.emplace_back(reinterpret_cast<const char*>(row), c.row_bytes);
        }));
        for (unsigned n = 0; n < c.rows; ++n) {
            std::vector<uint8_t> row = row_of(c.row_bytes, n);
            pipe_push(&pipe, row.data());
            // The slot's copy is the pipe's: the row pushed may change at once.
            row.assign(row.size(), 0xEE);
            if (c.slow_writer) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        pipe_finish(&pipe);
        ASSERT_EQ(taken.size(), c.rows) << c.name;
        for (unsigned n = 0; n < c.rows; ++n) {
            std::vector<uint8_t> row = row_of(c.row_bytes, n);
            ASSERT_EQ(taken[n], std::string(row.begin(), row.end())) << c.name << ", row " << n;
        }
        pipe_finish(&pipe); // again: nothing
    }
}

TEST(pipe, a_pipe_that_goes_out_of_scope_finishes_first) {
    unsigned taken = 0;
    {
        row_pipe pipe;
        ASSERT_TRUE(pipe_start(&pipe, 16, [&](const uint8_t*) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++taken;
        }));
        uint8_t row[16] = {};
        for (int n = 0; n < 50; ++n) pipe_push(&pipe, row);
    }
    EXPECT_EQ(taken, 50u);
}

TEST(pipe, a_picture_read_row_by_row_gives_the_frame_of_its_pixels) {
    // As quorl-frame reads a file: decoded on one thread, scaled and dithered on the other. A
    // GIF whose frame fills its screen crosses as palette indices, one that does not as colours.
    test_picture indices = varied_picture(1031, 757, 1, 5);
    std::vector<uint8_t> palette = varied_picture(256, 1, 3, 2).pixels;
    gif_options plain, interlaced, inset;
    plain.transparent = 7;
    interlaced.interlaced = true;
    inset.left = 5;
    inset.top = 3;
    inset.screen_width = 1040;
    inset.screen_height = 770;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"png", picture_file(varied_picture(1031, 757, 3, 5), "png")},
        {"gif", gif_file(indices, palette, plain)},
        {"interlaced gif", gif_file(indices, palette, interlaced)},
        {"gif inside its screen", gif_file(indices, palette, inset)},
    };
    for (const auto& c : cases)
        for (fit_mode fit : {fit_contain, fit_cover}) {
            SCOPED_TRACE(std::string(c.name) + ", " + fit_names[fit]);
            encode_options options;
            options.fit = fit;
            std::vector<uint8_t> piped(frame_size(options.panel)), whole(piped.size());
            byte_source source = source_from_memory(c.file.data(), c.file.size());
            image_info info;
            std::string error;
            ASSERT_TRUE(
                image_encode(&source, image_max_pixels, options, piped.data(), &info, &error))
                << error;
            rgb_image pixels = decoded(c.file);
            frame_encode(pixels.rgb.get(), pixels.width, pixels.height, options, whole.data());
            EXPECT_EQ(piped, whole);
        }
}

TEST(pipe, a_frame_whose_pages_are_taken_as_its_rows_come_is_the_same) {
    // quorl-frame's own frame: zeroed by the system, its pages taken at the start or (at the
    // panel's size) a little ahead of the dither, never cleared again; the bars that no row
    // reaches stay black.
    for (unsigned width : {1031u, 800u})
        for (unsigned rotate : {0u, 90u, 180u, 270u})
            for (fit_mode fit : {fit_contain, fit_cover}) {
                std::vector<uint8_t> file =
                    picture_file(varied_picture(width, width == 800 ? 600 : 457, 3, 9), "png");
                SCOPED_TRACE(std::to_string(width) + ", " + std::to_string(rotate) + ", " +
                             fit_names[fit]);
                encode_options options;
                options.fit = fit;
                options.rotate = rotate;
                size_t bytes = frame_size(options.panel);
                zeroed_bytes mapped = system_zeroed(bytes);
                ASSERT_TRUE(mapped);
                byte_source source = source_from_memory(file.data(), file.size());
                image_info info;
                std::string error;
                ASSERT_TRUE(image_encode(&source, image_max_pixels, options, mapped.get(), &info,
                                         &error, budget_default, true))
                    << error;
                rgb_image pixels = decoded(file);
                std::vector<uint8_t> whole(bytes, 0xAA);
                frame_encode(pixels.rgb.get(), pixels.width, pixels.height, options, whole.data());
                EXPECT_EQ(std::vector<uint8_t>(mapped.get(), mapped.get() + bytes), whole);
            }
}
