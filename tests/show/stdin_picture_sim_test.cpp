// A picture on standard input is shown as a picture; a raw stream stays a raw stream.
#include "show_sim.h"

#include "expected_frames.h"

#include "encode.h"
#include "images.h"

TEST_F(show_sim, a_picture_on_standard_input_is_shown_as_the_picture) {
    if (windows_program()) GTEST_SKIP() << "standard input through the shell";
    std::vector<uint8_t> jpeg = picture_file(varied_picture(320, 200, 3, 4), "jpg");
    // Noise does not compress: a PNG longer than a frame, read past its first frame's bytes.
    std::vector<uint8_t> png = picture_file(varied_picture(700, 500, 3, 6), "png");
    ASSERT_GT(png.size(), QUORL_FRAME_BYTES);
    for (const auto& picture : {jpeg, png}) {
        SCOPED_TRACE(picture.size());
        quorl_run r = show_input(bytes_of(picture), {"--log", path("log.txt"), "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
        EXPECT_TRUE(frame() == encoded_frame(picture));
    }
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("\t-\t960000\tok"), std::string::npos) << log[0];

    // --raw takes it for frames; the budget bounds what is read; a broken one is an error.
    std::string broken = bytes_of(jpeg).substr(0, 200);
    const struct {
        std::string input;
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {bytes_of(jpeg),
         {"--raw", "-"},
         "quorl-show: -: frame 1 ends after " + std::to_string(jpeg.size()) +
             " of 960000 bytes; not sent\n"},
        {bytes_of(png),
         {"--max-memory", "1M", "-"},
         "quorl-show: -: more than the 1048576 bytes read (--max-memory)\n"},
        {broken, {"-"}, "quorl-show: -: "},
        {"not a picture",
         {"-"},
         "quorl-show: -: frame 1 ends after 13 of 960000 bytes; not "
         "sent (nor is it a picture)\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        quorl_run r = show_input(c.input, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}

TEST_F(show_sim, raw_frames_that_begin_like_a_picture_stay_raw_frames) {
    if (windows_program()) GTEST_SKIP() << "standard input through the shell";
    // Two flat frames whose first pixels read "BM" and FF D8 FF: no picture's header follows.
    std::string bm, soi;
    for (size_t i = 0; i < QUORL_FRAME_BYTES / 2; ++i) {
        uint16_t a = quorl_pack_rgb(72, 168, 16), b = quorl_pack_rgb(216, 28, 248);
        bm += char(a & 0xFF);
        bm += char(a >> 8);
        soi += char(b & 0xFF);
        soi += char(b >> 8);
    }
    ASSERT_EQ(bm.substr(0, 2), "BM");
    ASSERT_EQ(soi.substr(0, 3), "\xFF\xD8\xFF");
    for (const std::string& frames : {bm + soi, soi + bm, bm}) {
        quorl_run r = show_input(frames, {"--log", path("log.txt"), "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(frames.size() / QUORL_FRAME_BYTES)));
        EXPECT_TRUE(frame() == frames.substr(frames.size() - QUORL_FRAME_BYTES));
    }
    EXPECT_NE(read_file(path("log.txt")).find("\t-:1\t"), std::string::npos);
}
