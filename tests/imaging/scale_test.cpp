// The scaler's integers: one colour stays that colour, a picture at the fitted size goes through
// unmixed, and shrinking matches an area average worked out in doubles; WebP decoded smaller.
#include "testing.h"

#include "codecs.h"
#include "format.h"

#include <math.h>

#include <algorithm>

static const panel_size board;

// Every output row of a resampler, as it hands them on.
static std::vector<int32_t> scaled(const test_picture& p, source_window window, unsigned out_width,
                                   unsigned out_height, resampler* r) {
    std::vector<int32_t> out;
    resample_start(r, p.width, p.height, window, out_width, out_height,
                   [&out, out_width](unsigned, int32_t* row) {
                       out.insert(out.end(), row, row + size_t{out_width} * 3);
                   });
    for (unsigned y = 0; y < p.height; ++y) resample_push(r, &p.pixels[size_t{y} * p.width * 3]);
    return out;
}

TEST(frame_scale, one_colour_stays_exactly_that_colour_at_any_scale) {
    struct {
        unsigned width, height;
        source_window window;
        unsigned out_width, out_height;
    } cases[] = {
        {4000, 3000, {0, 0, 4000, 3000}, 800, 600},       // a whole fifth
        {1234, 777, {0, 0, 1234, 777}, 800, 504},         // neither ratio whole
        {3001, 2999, {0.5, 17.25, 2999, 2250}, 800, 600}, // a fractional crop
        {16384, 3, {0, 0, 16384, 3}, 1, 1},               // thousands of taps to one pixel
        {3, 2, {0, 0, 3, 2}, 800, 600},                   // enlarged
    };
    for (const auto& c : cases) {
        test_picture p = flat_picture(c.width, c.height, 201, 7, 255);
        resampler r;
        std::vector<int32_t> out = scaled(p, c.window, c.out_width, c.out_height, &r);
        ASSERT_EQ(out.size(), size_t{c.out_width} * c.out_height * 3) << c.width << "x" << c.height;
        for (size_t i = 0; i < out.size(); i += 3) {
            ASSERT_EQ(out[i], 201 << resample_fraction_bits) << c.width << "x" << c.height;
            ASSERT_EQ(out[i + 1], 7 << resample_fraction_bits) << c.width << "x" << c.height;
            ASSERT_EQ(out[i + 2], 255 << resample_fraction_bits) << c.width << "x" << c.height;
        }
    }
}

TEST(frame_scale, a_picture_at_the_fitted_size_goes_through_unmixed) {
    // The whole picture, and a crop by whole pixels (cover on a wider picture).
    struct {
        unsigned width, height;
        source_window window;
    } cases[] = {{800, 600, {0, 0, 800, 600}}, {1000, 600, {100, 0, 800, 600}}};
    for (const auto& c : cases) {
        test_picture p = varied_picture(c.width, c.height, 3, 5);
        resampler r;
        std::vector<int32_t> out = scaled(p, c.window, 800, 600, &r);
        EXPECT_TRUE(r.across.identity && r.down.identity) << c.width;
        unsigned left = unsigned(c.window.x);
        for (unsigned y = 0; y < 600; ++y)
            for (unsigned x = 0; x < 800 * 3; ++x)
                ASSERT_EQ(out[size_t{y} * 2400 + x],
                          p.pixels[size_t{y} * c.width * 3 + left * 3 + x]
                              << resample_fraction_bits)
                    << c.width << ": " << x / 3 << "," << y;
    }
    // Off by half a pixel, it is mixed.
    test_picture p = varied_picture(801, 600, 3, 5);
    resampler r;
    scaled(p, {0.5, 0, 800, 600}, 800, 600, &r);
    EXPECT_FALSE(r.across.identity);
}

TEST(frame_scale, shrinking_matches_an_area_average_in_doubles_within_one_level) {
    // Pictures whose every pixel differs, at ratios that are not whole, fitted and cropped.
    struct {
        unsigned width, height;
        fit_mode fit;
    } cases[] = {{2000, 1500, fit_contain},
                 {1234, 777, fit_contain},
                 {1999, 1001, fit_cover},
                 {911, 1700, fit_stretch}};
    for (const auto& c : cases) {
        test_picture p = varied_picture(c.width, c.height, 3, 11);
        encode_options options;
        options.fit = c.fit;
        options.dither = dither_none;
        std::vector<uint8_t> frame(frame_size(board));
        frame_encode(p.pixels.data(), c.width, c.height, options, frame.data());
        // The window and output size, as the fit gives them for these cases.
        double w = c.width, h = c.height, x0 = 0, y0 = 0, ww = w, wh = h;
        unsigned ow = 800, oh = 600, left = 0, top = 0;
        if (c.fit == fit_contain) {
            double s = std::min(800 / w, 600 / h);
            ow = unsigned(lround(w * s));
            oh = unsigned(lround(h * s));
            left = (800 - ow) / 2;
            top = (600 - oh) / 2;
        } else if (c.fit == fit_cover) {
            double s = std::max(800 / w, 600 / h);
            ww = std::min(w, 800 / s);
            wh = std::min(h, 600 / s);
            x0 = (w - ww) / 2;
            y0 = (h - wh) / 2;
        }
        size_t differ = 0;
        for (unsigned v = 0; v < oh; v += 3)
            for (unsigned u = 0; u < ow; u += 3) {
                double a = x0 + u * ww / ow, b = a + ww / ow, t = y0 + v * wh / oh, d = t + wh / oh,
                       sum[3] = {0, 0, 0};
                for (unsigned y = unsigned(t); y < std::min(c.height, unsigned(ceil(d))); ++y)
                    for (unsigned x = unsigned(a); x < std::min(c.width, unsigned(ceil(b))); ++x) {
                        double cover = (std::min(b, x + 1.0) - std::max(a, double(x))) *
                                       (std::min(d, y + 1.0) - std::max(t, double(y)));
                        for (int k = 0; k < 3; ++k)
                            sum[k] += cover * p.pixels[(size_t{y} * c.width + x) * 3 + k];
                    }
                uint8_t ref[3];
                for (int k = 0; k < 3; ++k)
                    ref[k] = uint8_t(std::clamp(lround(sum[k] / ((b - a) * (d - t))), 0L, 255L));
                unsigned want = pack_rgb(ref[0], ref[1], ref[2]);
                unsigned got = pixel_value(frame, board, left + u, top + v);
                int levels[3] = {int(want >> 11) - int(got >> 11),
                                 int(want >> 5 & 63) - int(got >> 5 & 63),
                                 int(want & 31) - int(got & 31)};
                for (int level : levels)
                    ASSERT_LE(abs(level), 1) << c.width << "x" << c.height << " " << u << "," << v;
                differ += want != got;
            }
        // Rounding at a level's edge may differ; most pixels are the same.
        EXPECT_LT(differ, size_t{ow} * oh / 9 / 50) << c.width << "x" << c.height;
    }
}

// A still WebP comes as large as the fit needs, not larger, unless its alpha needs it whole.
TEST(frame_scale, webp_without_alpha_is_decoded_at_the_fitted_size) {
    test_picture rgb = varied_picture(1600, 1200, 3, 3), rgba = varied_picture(1600, 1200, 4, 3);
    struct {
        const char* what;
        std::vector<uint8_t> file;
        unsigned rotate, scaled_width, scaled_height;
    } cases[] = {
        {"lossy", webp_file(rgb, false), 0, 800, 600},
        {"lossless", webp_file(rgb, true), 0, 800, 600},
        {"lossless, turned", webp_file(rgb, true), 90, 600, 450},
        {"lossless with alpha", webp_file(rgba, true), 0, 1600, 1200},
    };
    for (const auto& c : cases) {
        byte_source source = source_from_memory(c.file.data(), c.file.size());
        encode_options options;
        options.rotate = c.rotate;
        options.dither = dither_none;
        std::vector<uint8_t> frame(frame_size(board));
        image_info info;
        std::string error;
        ASSERT_TRUE(image_encode(&source, image_max_pixels, options, frame.data(), &info, &error))
            << c.what << ": " << error;
        EXPECT_EQ(info.scaled_width, c.scaled_width) << c.what;
        EXPECT_EQ(info.scaled_height, c.scaled_height) << c.what;
        if (c.rotate != 0 || std::string(c.what) == "lossy") continue;
        // libwebp's scaler averages areas as ours does, rounding otherwise: the frame is the
        // one from the whole picture within one level.
        unsigned width = 0, height = 0;
        std::vector<uint8_t> whole = on_black(webp_rgba(c.file, &width, &height));
        std::vector<uint8_t> expected(frame_size(board));
        frame_encode(whole.data(), width, height, options, expected.data());
        for (unsigned y = 0; y < 600; ++y)
            for (unsigned x = 0; x < 800; ++x) {
                std::vector<unsigned> a = shown_rgb(frame, board, x, y),
                                      b = shown_rgb(expected, board, x, y);
                for (int k = 0; k < 3; ++k)
                    ASSERT_LE(abs(int(a[k]) - int(b[k])), 9) << c.what << " " << x << "," << y;
            }
    }
}
