// Animations: each frame composited on the canvas as its format says, with its own delay, read
// one at a time within the budget.
#include "animation.h"
#include "codecs.h"
#include "image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Indices, one row of `count` pixels.
static test_picture row_of(std::vector<uint8_t> indices) {
    test_picture p;
    p.width = unsigned(indices.size());
    p.height = 1;
    p.channels = 1;
    p.pixels = std::move(indices);
    return p;
}

// Every frame of an animation with its delay, as read.
struct played {
    std::vector<std::vector<uint8_t>> canvases;
    std::vector<unsigned> delays;
};
static played play(animation* a) {
    played out;
    unsigned delay = 0;
    std::string error;
    while (animation_read(a, &delay, &error)) {
        out.canvases.push_back(a->rgb);
        out.delays.push_back(delay);
    }
    EXPECT_EQ(error, "");
    return out;
}

static const std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
enum { k, r, g, b }; // the palette's black, red, green, blue

TEST(animation, gif_frames_are_disposed_of_as_each_says_with_their_own_delays) {
    // A 4x1 screen: red throughout, kept; green over 1-2, cleared after; blue at 3, its
    // canvas restored after; green at 2 beside a transparent pixel at 3.
    std::vector<gif_frame> frames(4);
    frames[0] = {row_of({r, r, r, r}), 0, 0, 5, DISPOSE_DO_NOT, -1};
    frames[1] = {row_of({g, g}), 1, 0, 0, DISPOSE_BACKGROUND, -1};
    frames[2] = {row_of({b}), 3, 0, 1, DISPOSE_PREVIOUS, -1};
    frames[3] = {row_of({g, k}), 2, 0, 20, DISPOSAL_UNSPECIFIED, k};
    std::vector<uint8_t> file = gif_animation(4, 1, palette, frames);
    animation a;
    image_info info;
    std::string error;
    ASSERT_TRUE(animation_open(file.data(), file.size(), image_limits{}, &a, &info, &error))
        << error;
    EXPECT_EQ(std::string(info.format), "GIF");
    EXPECT_EQ(a.frames, 4u);
    auto rgb = [](std::vector<int> indices) {
        std::vector<uint8_t> out;
        for (int i : indices) out.insert(out.end(), &palette[3 * i], &palette[3 * i] + 3);
        return out;
    };
    played got = play(&a);
    std::vector<std::vector<uint8_t>> canvases = {rgb({r, r, r, r}), rgb({r, g, g, r}),
                                                  rgb({r, k, k, b}), rgb({r, k, g, r})};
    EXPECT_EQ(got.canvases, canvases);
    EXPECT_EQ(got.delays, (std::vector<unsigned>{50, 0, 10, 200}));
    // The first frame is the still picture quorl-frame reads of the file.
    rgb_image still;
    ASSERT_TRUE(image_decode(file.data(), file.size(), image_max_pixels, &still, &error));
    EXPECT_EQ(std::vector<uint8_t>(still.rgb.get(), still.rgb.get() + 12), canvases[0]);
    // Played again from the start, the same.
    ASSERT_TRUE(animation_rewind(&a, &error)) << error;
    EXPECT_EQ(play(&a).canvases, canvases);
}

TEST(animation, a_webp_animation_gives_its_blended_canvases_and_durations) {
    std::vector<test_picture> frames = {varied_picture(6, 4, 4, 1), varied_picture(6, 4, 4, 2),
                                        varied_picture(6, 4, 4, 3)};
    std::vector<uint8_t> file = webp_timed_animation(frames, {40, 10, 70});
    animation a;
    image_info info;
    std::string error;
    ASSERT_TRUE(animation_open(file.data(), file.size(), image_limits{}, &a, &info, &error))
        << error;
    EXPECT_EQ(std::string(info.format), "WebP");
    ASSERT_EQ(a.frames, 3u);
    played got = play(&a);
    ASSERT_EQ(got.canvases.size(), 3u);
    // The canvas starts transparent: each frame, blended on it, then on black. The varied
    // pictures' alpha lets the frame before show through where it is not opaque.
    EXPECT_EQ(got.canvases[0], on_black(frames[0].pixels));
    EXPECT_EQ(got.delays, (std::vector<unsigned>{40, 10, 70}));
    rgb_image still;
    ASSERT_TRUE(image_decode(file.data(), file.size(), image_max_pixels, &still, &error));
    EXPECT_EQ(std::vector<uint8_t>(still.rgb.get(), still.rgb.get() + 6 * 4 * 3), got.canvases[0]);
    ASSERT_TRUE(animation_rewind(&a, &error));
    EXPECT_EQ(play(&a).canvases, got.canvases);
}

TEST(animation, stills_are_none_and_broken_or_large_ones_are_refused) {
    std::vector<gif_frame> one = {{row_of({r, g}), 0, 0, 5, 0, -1}};
    std::vector<gif_frame> two = {one[0], {row_of({b, b}), 0, 0, 5, 0, -1}};
    std::vector<uint8_t> png = picture_file(varied_picture(4, 4, 3, 1), "png");
    std::vector<uint8_t> webp = webp_file(varied_picture(4, 4, 3, 1), true);
    std::vector<uint8_t> gif_one = gif_animation(2, 1, palette, one);
    std::vector<uint8_t> gif_two = gif_animation(2, 1, palette, two);
    // Cut inside its second frame's data: only the first is whole, so it is no animation.
    std::vector<uint8_t> cut(gif_two.begin(), gif_two.end() - 4);
    for (const auto& file : {png, webp, gif_one, cut}) {
        animation a;
        image_info info;
        std::string error = "unchanged";
        EXPECT_FALSE(animation_open(file.data(), file.size(), image_limits{}, &a, &info, &error));
        EXPECT_EQ(error, "");
    }
    // A large canvas counts twice against the budget, as the canvas and the one restored.
    test_picture corner = row_of({r});
    std::vector<uint8_t> wide =
        gif_animation(4000, 4000, palette, {{corner, 0, 0, 5, 0, -1}, {corner, 1, 0, 5, 0, -1}});
    image_limits limits;
    limits.budget = uint64_t{64} << 20;
    animation a;
    image_info info;
    std::string error;
    EXPECT_FALSE(animation_open(wide.data(), wide.size(), limits, &a, &info, &error));
    EXPECT_NE(error.find("more than the memory budget of 64 MiB"), std::string::npos) << error;
    limits.budget = uint64_t{128} << 20;
    EXPECT_TRUE(animation_open(wide.data(), wide.size(), limits, &a, &info, &error)) << error;
    EXPECT_GT(info.memory, uint64_t{4000} * 4000 * 6);
}

TEST(animation, very_short_delays_are_shown_for_a_tenth_of_a_second) {
    const unsigned cases[][2] = {{0, 100}, {10, 100}, {20, 20}, {11, 11}, {500, 500}};
    for (const auto& c : cases) EXPECT_EQ(animation_delay_shown(c[0]), c[1]) << c[0];
}
