// Pictures to frames: exact packing, alpha, the formats, fitting, turning, scaling, dithering.
#include "testing.h"

#include "format.h"

#include <math.h>

#include <set>

// Encodes small made-up pictures into panel frames and checks single pixels, averages or whole
// frames against values worked out by hand. Most tests draw a picture, choose options through one
// helper, encode, and read pixels back either as raw 5-6-5 values or as the widened colours shown.
// Dithering is switched off wherever geometry or scaling is checked, so that diffused error cannot
// blur the answer. The default panel of 800x600 is assumed by the coordinates in the tests.
static const panel_size board;

// Only these three options are set; mirroring and the panel keep their defaults, and a test that
// needs another panel sets it on the result.
static encode_options with(dither_mode dither, fit_mode fit = fit_contain, unsigned rotate = 0) {
    encode_options options;
    options.dither = dither;
    options.fit = fit;
    options.rotate = rotate;
    return options;
}

// What quorl --fill would send for each pixel of the picture.
static std::vector<uint8_t> packed_as_fill(const test_picture& picture) {
    // Three bytes a pixel become two, so the picture must have exactly three channels: 1440000
    // bytes give a frame of 960000.
    std::vector<uint8_t> frame(picture.pixels.size() / 3 * 2);
    for (size_t i = 0; i < frame.size() / 2; ++i) {
        const uint8_t* c = &picture.pixels[3 * i];
        pack_colour(&frame[2 * i], 1, c[0], c[1], c[2]);
    }
    return frame;
}

TEST(frame_encode, without_dither_each_pixel_is_packed_as_fill_packs_a_colour) {
    // At the panel's own size nothing is scaled or moved, so pixel i of the frame comes from pixel
    // i of the picture and whole frames can be compared.
    test_picture varied = varied_picture(800, 600, 3, 1);
    EXPECT_EQ(encoded(varied, with(dither_none)), packed_as_fill(varied));
    test_picture flat = flat_picture(800, 600, 128, 25, 22);
    EXPECT_EQ(encoded(flat, with(dither_none)), packed_as_fill(flat));
}

TEST(frame_encode, grey_is_widened_and_alpha_composited_on_black) {
    test_picture picture{
        4, 1, 4, {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0, 255, 255, 255, 64}};
    rgb_image in = decoded(picture_file(picture, "png"));
    ASSERT_EQ(in.width, 4u);
    // Each channel is multiplied by alpha / 255 and rounded: 200 at alpha 128 is 100.4, so 100,
    // and 255 at alpha 64 is 64. Alpha 0 leaves black whatever the colour.
    const uint8_t expected[12] = {200, 100, 50, 100, 50, 25, 0, 0, 0, 64, 64, 64};
    EXPECT_EQ(std::vector<uint8_t>(in.rgb.get(), in.rgb.get() + 12),
              std::vector<uint8_t>(expected, expected + 12));
    // Grey with alpha is widened first.
    test_picture grey{2, 1, 2, {200, 255, 200, 0}};
    rgb_image g = decoded(picture_file(grey, "png"));
    EXPECT_EQ(std::vector<uint8_t>(g.rgb.get(), g.rgb.get() + 6),
              std::vector<uint8_t>({200, 200, 200, 0, 0, 0}));
}

TEST(frame_encode, sixteen_bit_pnm_is_read_most_significant_byte_first) {
    // stb read it byte-swapped, and was refused it; its own reader reads it as the format has it.
    std::string pgm = "P5\n2 1\n65535\n\xFF\xFF\x80";
    std::vector<uint8_t> file(pgm.begin(), pgm.end());
    // The last byte is zero and would end a string literal early, so it is added by hand. The
    // samples are then 0xFFFF and 0x8000, shown as 255 and 128; the second one swapped would be
    // 0x0080, almost black.
    file.push_back(0x00);
    rgb_image picture = decoded(file);
    ASSERT_EQ(picture.width, 2u);
    EXPECT_EQ(std::vector<uint8_t>(picture.rgb.get(), picture.rgb.get() + 6),
              std::vector<uint8_t>({255, 255, 255, 128, 128, 128}));
}

TEST(frame_encode, every_format_gives_the_pictures_pixels) {
    // Few colours, in blocks, so GIF can hold it and JPEG keeps it close.
    test_picture blocks = flat_picture(64, 48, 0, 0, 0);
    // Blocks of 16 pixels take red through 0, 80, 160 and 240 and green through 0, 120 and 240:
    // twelve colours. Their edges fall on the edges of JPEG's 8x8 blocks, so no block holds two
    // colours.
    for (unsigned y = 0; y < 48; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            uint8_t* c = &blocks.pixels[3 * (size_t{y} * 64 + x)];
            c[0] = uint8_t(x / 16 * 80);
            c[1] = uint8_t(y / 16 * 120);
            c[2] = 200;
        }
    for (const char* format : picture_formats) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> file = picture_file(blocks, format);
        ASSERT_FALSE(file.empty());
        rgb_image in = decoded(file);
        ASSERT_EQ(in.width, 64u);
        ASSERT_EQ(in.height, 48u);
        // JPEG is lossy and may be off by up to 12 a channel; the other formats must be exact.
        int tolerance = std::string(format) == "jpg" ? 12 : 0;
        int worst = 0;
        for (size_t i = 0; i < blocks.pixels.size(); ++i)
            worst = std::max(worst, abs(int(in.rgb.get()[i]) - int(blocks.pixels[i])));
        EXPECT_LE(worst, tolerance);
    }
}

// Left half red, right half blue: both exact levels, so nothing but the geometry shows.
static test_picture halves(unsigned width, unsigned height) {
    test_picture p = flat_picture(width, height, 255, 0, 0);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = width / 2; x < width; ++x) {
            uint8_t* c = &p.pixels[3 * (size_t{y} * width + x)];
            c[0] = 0;
            c[2] = 255;
        }
    return p;
}

TEST(frame_encode, fit_places_the_picture) {
    // Full red is the top five bits of a 5-6-5 value and full blue the lowest five.
    const unsigned black = 0, red = 0xF800, blue = 0x001F;
    struct probe {
        unsigned x, y, value;
    };
    // Under every fit here the seam between the halves lands at panel x 400. Probes keep away from
    // it, since enlarging blends the two colours there, while those at the bars sit on both sides
    // of an edge, such as rows 199 and 200.
    struct fit_case {
        fit_mode fit;
        unsigned width, height;
        std::vector<probe> probes;
    } cases[] = {
        // 400x100 contained: 800x200 between bars above and below.
        {fit_contain,
         400,
         100,
         {{10, 100, black},
          {10, 300, red},
          {790, 300, blue},
          {600, 199, black},
          {600, 200, blue},
          {600, 399, blue},
          {600, 400, black}}},
        // 100x400 contained: 150x600 between bars left and right.
        {fit_contain,
         100,
         400,
         {{324, 300, black}, {325, 300, red}, {474, 300, blue}, {475, 300, black}}},
        // Covered: the middle third of the width fills the panel, no bars.
        {fit_cover, 400, 100, {{0, 0, red}, {300, 599, red}, {500, 0, blue}, {799, 599, blue}}},
        {fit_stretch, 400, 100, {{0, 0, red}, {390, 599, red}, {410, 0, blue}, {799, 599, blue}}},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fit " << c.fit << ", " << c.width << "x" << c.height);
        std::vector<uint8_t> frame = encoded(halves(c.width, c.height), with(dither_none, c.fit));
        for (const probe& p : c.probes)
            EXPECT_EQ(pixel_value(frame, board, p.x, p.y), p.value) << p.x << "," << p.y;
    }
}

TEST(frame_encode, rotate_turns_clockwise_before_fitting) {
    // Quadrants red, green / blue, white, in a picture twice as wide as high.
    test_picture p = flat_picture(200, 100, 0, 0, 0);
    for (unsigned y = 0; y < 100; ++y)
        for (unsigned x = 0; x < 200; ++x) {
            uint8_t* c = &p.pixels[3 * (size_t{y} * 200 + x)];
            bool right = x >= 100, low = y >= 50;
            // Red is set where both tests agree, top left and bottom right; with green on the
            // right and blue below, the bottom right has all three and is white.
            c[0] = right == low ? 255 : 0;
            c[1] = right ? 255 : 0;
            c[2] = low ? 255 : 0;
        }
    const unsigned r = 0xF800, g = 0x07E0, b = 0x001F, w = 0xFFFF;
    // A clockwise quarter turn brings the bottom left corner to the top left and the top left to
    // the top right, so r, g, b, w becomes b, r, w, g.
    struct turn {
        unsigned degrees;
        unsigned top_left, top_right, bottom_left, bottom_right;
    } turns[] = {{0, r, g, b, w}, {90, b, r, w, g}, {180, w, b, g, r}, {270, g, w, r, b}};
    for (const turn& t : turns) {
        SCOPED_TRACE(t.degrees);
        std::vector<uint8_t> frame = encoded(p, with(dither_none, fit_contain, t.degrees));
        // Upright: 800x400 at y 100; sideways: 300x600 at x 250.
        bool sideways = t.degrees % 180 != 0;
        // The probes are the centres of the four quadrants. Upright, each quadrant is 400x200, so
        // the first centre is 200, 100 + 100; sideways each is 150x300, so it is 250 + 75, 150.
        unsigned left = sideways ? 325 : 200, right = sideways ? 475 : 600;
        unsigned top = sideways ? 150 : 200, bottom = sideways ? 450 : 400;
        EXPECT_EQ(pixel_value(frame, board, left, top), t.top_left);
        EXPECT_EQ(pixel_value(frame, board, right, top), t.top_right);
        EXPECT_EQ(pixel_value(frame, board, left, bottom), t.bottom_left);
        EXPECT_EQ(pixel_value(frame, board, right, bottom), t.bottom_right);
        // These two lie one pixel outside the picture, before its first column or row and after
        // its last: 250 + 300 = 550 sideways, 100 + 400 = 500 upright. A picture placed one pixel
        // off would colour one of them.
        EXPECT_EQ(pixel_value(frame, board, sideways ? 249 : 400, sideways ? 300 : 99), 0u);
        EXPECT_EQ(pixel_value(frame, board, sideways ? 550 : 400, sideways ? 300 : 500), 0u);
    }
}

// The top left pixel is black, and every pixel differs from its neighbours across and down.
static test_picture checkerboard(unsigned width, unsigned height) {
    test_picture p = flat_picture(width, height, 0, 0, 0);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if ((x + y) % 2)
                for (int c = 0; c < 3; ++c) p.pixels[3 * (size_t{y} * width + x) + c] = 255;
    return p;
}

TEST(frame_encode, shrinking_averages_areas) {
    // Halved, each frame pixel averages two black and two white pixels: 127.5 rounds to 128.
    std::vector<uint8_t> halved = encoded(checkerboard(1600, 1200), with(dither_none));
    std::vector<uint8_t> grey(frame_size(board));
    pack_colour(grey.data(), grey.size() / 2, 128, 128, 128);
    EXPECT_EQ(halved, grey);
    // At 1.25 to 1, each mixes black and white; picking pixels would give 0 or 255.
    std::vector<uint8_t> shrunk = encoded(checkerboard(1000, 750), with(dither_none));
    // Five picture pixels make four frame pixels, so the blend repeats every eight; steps of 3 and
    // 7 share no factor with 8 and meet every phase. The corner pixel is the darkest kind: 0.8 *
    // 0.8 + 0.2 * 0.2 = 0.68 black, a level near 82, inside the limits with room for rounding.
    for (unsigned y = 0; y < 600; y += 7)
        for (unsigned x = 0; x < 800; x += 3) {
            // Green is read because its six bits show a blend more finely than the five of red or
            // blue.
            unsigned green = shown_rgb(shrunk, board, x, y)[1];
            ASSERT_GE(green, 60u) << x << "," << y;
            ASSERT_LE(green, 195u) << x << "," << y;
        }
}

TEST(frame_encode, enlarging_blends_between_pixels) {
    test_picture two{2, 1, 3, {0, 0, 0, 255, 255, 255}};
    std::vector<uint8_t> frame = encoded(two, with(dither_none, fit_stretch));
    EXPECT_EQ(pixel_value(frame, board, 0, 0), 0u);
    EXPECT_EQ(pixel_value(frame, board, 799, 599), 0xFFFFu);
    // Counts the steps of a ramp that must never fall. Picking the nearer pixel would give one
    // step, and six bits allow at most 63, so more than 30 means a real blend.
    unsigned previous = 0, levels = 0;
    for (unsigned x = 0; x < 800; ++x) {
        unsigned green = shown_rgb(frame, board, x, 300)[1];
        EXPECT_GE(green, previous);
        levels += green != previous;
        previous = green;
    }
    EXPECT_GT(levels, 30u);
    // Halfway between 0 and 255, within about one step of six-bit green.
    EXPECT_NEAR(double(shown_rgb(frame, board, 400, 300)[1]), 128.0, 4.0);
}

TEST(frame_encode, dither_keeps_the_average_colour_that_dropping_bits_misses) {
    // 128 lies between the 5-bit levels 123 and 132, and between the 6-bit 126 and 130.
    test_picture flat = flat_picture(800, 600, 128, 128, 128);
    std::vector<uint8_t> dithered = encoded(flat, with(dither_fs));
    std::vector<uint8_t> dropped = encoded(flat, with(dither_none));
    double sum[3] = {0, 0, 0};
    std::set<unsigned> reds;
    for (unsigned y = 0; y < 600; ++y)
        for (unsigned x = 0; x < 800; ++x) {
            std::vector<unsigned> c = shown_rgb(dithered, board, x, y);
            for (int i = 0; i < 3; ++i) sum[i] += c[i];
            reds.insert(c[0]);
        }
    // Over 480000 pixels the mix must come out right: red needs 132 in five pixels of nine and 123
    // in the other four, as 123 + 9 * 5 / 9 = 128.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sum[i] / 480000, 128.0, 0.05) << "channel " << i;
    // Only the two levels around 128 may appear; a third would mean that error was piling up.
    EXPECT_EQ(reds, std::set<unsigned>({123, 132}));
    // Without dither every pixel takes the same level, so red stays 4 too high across the whole
    // picture.
    EXPECT_EQ(shown_rgb(dropped, board, 400, 300), std::vector<unsigned>({132, 130, 132}));
}

TEST(frame_encode, dither_leaves_exact_levels_alone) {
    // Colours the board can show come out as they are, dither or not.
    test_picture levels = flat_picture(800, 600, 0, 0, 0);
    // Red steps through its 32 levels pixel by pixel and green moves on every 32 pixels, so 2048
    // pixels go through every pair. The top bits are repeated below as the panel's widening does:
    // level 16 is 128 | 4 = 132.
    for (size_t i = 0; i < levels.pixels.size(); i += 3) {
        levels.pixels[i] = uint8_t((i / 3 % 32) << 3 | (i / 3 % 32) >> 2);
        levels.pixels[i + 1] = uint8_t((i / 96 % 64) << 2 | (i / 96 % 64) >> 4);
        levels.pixels[i + 2] = 255;
    }
    // The expected frame is packed without any diffusion, so one pixel with a leftover error would
    // show up as a difference.
    EXPECT_EQ(encoded(levels, with(dither_fs)), packed_as_fill(levels));
}

TEST(frame_encode, other_panel_sizes) {
    encode_options options = with(dither_none, fit_stretch);
    // The frame's length and the place of each pixel must follow this panel, not the default one;
    // the far corner is blue only if both do.
    options.panel = {320, 240};
    std::vector<uint8_t> frame = encoded(halves(64, 64), options);
    ASSERT_EQ(frame.size(), 320u * 240 * 2);
    EXPECT_EQ(pixel_value(frame, options.panel, 0, 0), 0xF800u);
    EXPECT_EQ(pixel_value(frame, options.panel, 319, 239), 0x001Fu);
}

// Each name gives the value it stands for, and that value's name is the name again; near
// misses are no names and leave the value as it was.
template <typename mode>
static void expect_names(bool (*parse)(const std::string&, mode*), const char* const* names,
                         const std::vector<std::pair<std::string, mode>>& named,
                         const std::vector<std::string>& misses) {
    // The list must not be empty, as the misses below borrow its last value.
    for (const auto& n : named) {
        SCOPED_TRACE(n.first);
        // No name stands for -1, so a parser that returns true without writing is caught.
        mode got = mode(-1);
        EXPECT_TRUE(parse(n.first, &got));
        EXPECT_EQ(got, n.second);
        // The name table is indexed by the value itself, so its order must follow the enum's.
        EXPECT_EQ(names[n.second], n.first);
    }
    for (const std::string& miss : misses) {
        SCOPED_TRACE(miss);
        // Starts from a real value, so a parser that clears or changes it on failure is caught.
        mode got = named.back().second;
        EXPECT_FALSE(parse(miss, &got));
        EXPECT_EQ(got, named.back().second);
    }
}

TEST(frame_encode, option_names_are_read_as_the_values_they_name) {
    // The misses cover wrong case, a name cut short or run on, a stray space, the empty string and
    // names that belong to the other option.
    expect_names<fit_mode>(
        parse_fit, fit_names,
        {{"contain", fit_contain}, {"cover", fit_cover}, {"stretch", fit_stretch}},
        {"", "Cover", "cove", "covers", " contain", "fs", "none"});
    expect_names<dither_mode>(parse_dither, dither_names,
                              {{"none", dither_none}, {"fs", dither_fs}},
                              {"", "FS", "f", "fs ", "nothing", "contain"});
    // Angles are not reduced: 360 and 450 are refused although they would turn a picture as 0 and
    // 90 do.
    std::vector<unsigned> valid;
    for (unsigned degrees : {0u, 1u, 45u, 89u, 90u, 180u, 270u, 271u, 360u, 450u})
        if (rotation_valid(degrees)) valid.push_back(degrees);
    EXPECT_EQ(valid, std::vector<unsigned>({0, 90, 180, 270}));
}
