// Animated GIF and WebP play their frames with their own delays, once unless --loop or
// --forever say otherwise, and the log tells a frame the bus made late.
#include "show_sim.h"

#include "expected_frames.h"

#include "codecs.h"
#include "encode.h"
#include "images.h"

#include <gif_lib.h>

// A flat frame of palette entry `index`, the whole 8x6 screen.
static gif_frame flat(uint8_t index, unsigned delay_cs) {
    gif_frame f;
    f.indices.width = 8;
    f.indices.height = 6;
    f.indices.channels = 1;
    f.indices.pixels.assign(48, index);
    f.delay_cs = delay_cs;
    f.disposal = DISPOSE_DO_NOT;
    return f;
}

static const std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// Red for 0.1 s, green for 0.2 s, blue for 1 cs, which is shown for 0.1 s.
static std::vector<uint8_t> three_colours() {
    return gif_animation(8, 6, palette, {flat(1, 10), flat(2, 20), flat(3, 1)});
}

TEST_F(show_sim, an_animated_gif_plays_its_frames_with_their_delays_then_the_list_goes_on) {
    write_file(path("a.gif"), bytes_of(three_colours()));
    quorl_run r = show({"--interval", "0.3", "--log", path("log.txt"), path("a.gif"), "0,0,255"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(3)));
    EXPECT_NE(r.err.find("3 frames sent, 1 skipped as unchanged"), std::string::npos) << r.err;
    EXPECT_TRUE(frame() == encoded_frame(picture_file(flat_picture(8, 6, 0, 0, 255), "png")));
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 4u) << read_file(path("log.txt"));
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_NE(log[k].find(path("a.gif") + ":" + std::to_string(k + 1) + "\t960000\tok"),
                  std::string::npos)
            << log[k];
    // Each frame's own delay; the last stays the step's 0.3 s, longer than its own.
    const long long least[3] = {100, 200, 300};
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_GE(log_millis(log[k + 1]) - log_millis(log[k]), least[k] - 1) << log[k + 1];
    EXPECT_NE(log[3].find("\t0,0,255\t0\tunchanged"), std::string::npos) << log[3];

    // --first-frame: the still picture of old, shown for the interval.
    r = show({"--first-frame", path("a.gif")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
    EXPECT_TRUE(frame() == encoded_frame(three_colours()));
    EXPECT_TRUE(frame() == encoded_frame(picture_file(flat_picture(8, 6, 255, 0, 0), "png")));
}

TEST_F(show_sim, an_animation_plays_once_or_as_often_as_the_run_says_whatever_its_file_says) {
    // WebPAnimEncoder marks the file to loop for ever; the run still ends.
    std::vector<test_picture> frames = {flat_picture(8, 6, 255, 0, 0),
                                        flat_picture(8, 6, 0, 255, 0)};
    for (test_picture& p : frames) {
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < p.pixels.size(); i += 3) {
            rgba.insert(rgba.end(), p.pixels.begin() + long(i), p.pixels.begin() + long(i) + 3);
            rgba.push_back(255);
        }
        p.pixels = rgba;
        p.channels = 4;
    }
    write_file(path("a.webp"), bytes_of(webp_timed_animation(frames, {50, 50})));
    write_file(path("a.gif"), bytes_of(three_colours()));
    const struct {
        std::vector<std::string> args;
        unsigned frames;
    } cases[] = {
        {{path("a.webp")}, 2},
        {{"--loop", "3", path("a.webp")}, 6},
        {{"--loop", "2", path("a.gif"), path("a.webp")}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        quorl_run r = show(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(c.frames)));
    }
    // From standard input too.
    if (!windows_program()) {
        quorl_run r = show_input(bytes_of(three_colours()), {"--log", path("log.txt"), "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(3)));
        std::string log = read_file(path("log.txt"));
        EXPECT_NE(log.find("\t-:3\t960000\tok"), std::string::npos) << log;
    }
}

TEST_F(show_sim, a_steps_attribute_is_set_once_after_the_animations_first_frame) {
    write_file(path("a.gif"), bytes_of(three_colours()));
    write_file(path("steps.txt"), "a.gif 0 REVERSE\n");
    quorl_run r = show({"--sequence", path("steps.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> later = pulse_with(QUORL_REVERSE) + frame_writes();
    EXPECT_EQ(r.trace, library_connection(whole_frames(1) +
                                          std::vector<std::string>{attribute_write(QUORL_REVERSE)} +
                                          later + later));
}

TEST_F(show_sim, a_frame_the_bus_sends_after_the_next_was_due_is_logged_late) {
    // 11 ms a frame, less than any whole frame takes; then one that has a second to spare.
    std::vector<test_picture> frames = {varied_picture(8, 6, 4, 1), varied_picture(8, 6, 4, 2),
                                        varied_picture(8, 6, 4, 3)};
    write_file(path("fast.webp"), bytes_of(webp_timed_animation(frames, {11, 11, 11})));
    write_file(path("slow.webp"), bytes_of(webp_timed_animation(frames, {1000, 11, 11})));
    quorl_run r = show({"--log", path("log.txt"), path("fast.webp"), path("slow.webp")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 6u);
    for (unsigned k : {0u, 1u})
        EXPECT_NE(log[k].find("\tok, late by "), std::string::npos) << log[k];
    EXPECT_EQ(log[3].substr(log[3].size() - 3), "\tok") << log[3];
}

TEST_F(show_sim, an_animation_beyond_the_budget_is_refused_before_the_board_opens) {
    // Its 800x600 canvas, held twice, is more than a mebibyte.
    gif_frame corner = flat(1, 10);
    write_file(path("big.gif"), bytes_of(gif_animation(800, 600, palette, {corner, corner})));
    quorl_run r = show({"--max-memory", "1M", path("big.gif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("big.gif: the GIF picture is 800x600 pixels and takes"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.trace, std::vector<std::string>{});
    // As a still it fits.
    r = show({"--max-memory", "1M", "--first-frame", path("big.gif")});
    EXPECT_EQ(r.status, 0) << r.err;
}
