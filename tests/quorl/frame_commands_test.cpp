// Whole frames: fill and download, on the bus and in the board's memory.
#include "board_test.h"

static const std::string fill_out = "\r\n\r\nfilling" + dots(234) + "ok\r\n";
static const std::string download_out = "\r\n\r\nDownloading img" + dots(234) + "ok\r\n";

static std::string repeated(const std::string& pixel, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += pixel;
    return out;
}

// Every byte value, carriage returns, line feeds and 0x1A included, in no simple period.
static std::string mixed_bytes(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return data;
}

TEST_F(board_test, fill_sends_one_colour_in_235_blocks_after_the_clear_pulse) {
    const std::pair<const char*, std::string> cases[] = {
        {"128,25,22", "\xC2\x80"},       {"255,255,255", "\xFF\xFF"},
        {"0,0,0", std::string(2, '\0')}, {"255,0,0", {"\x00\xF8", 2}},
        {"0,255,0", "\xE0\x07"},         {"0,0,255", {"\x1F\x00", 2}},
        {"300,-1,7", "\xE0\x2F"},        {"a,b,c", std::string(2, '\0')},
        {"12, 34, 56", "\x07\x09"},
    };
    for (auto& [value, pixel] : cases) {
        quorl_run r = run({"--fill", value, "ignored"});
        EXPECT_EQ(r.out, opened() + fill_out + closed) << value;
        EXPECT_EQ(r.trace, connection(clear_pulse() + frame_writes())) << value;
        EXPECT_EQ(frame(), repeated(pixel, 960000)) << value;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(board_test, download_sends_the_file_byte_for_byte) {
    std::string image = mixed_bytes(960000);
    ASSERT_NE(image.find("\r\n"), std::string::npos);
    ASSERT_NE(image.find('\x1A'), std::string::npos);
    write_file(work + "/a.bin", image);
    quorl_run r = run({"--download", work + "/a.bin"});
    EXPECT_EQ(r.out, opened() + download_out + closed);
    EXPECT_EQ(r.trace, connection(clear_pulse() + frame_writes()));
    EXPECT_TRUE(frame() == image) << "the board's memory differs from the file";
}

TEST_F(board_test, download_of_a_short_or_long_file_sends_exactly_one_frame) {
    const std::pair<size_t, const char*> cases[] = {
        {0, "empty"}, {1000, "short"}, {970000, "long"}};
    for (auto& [size, what] : cases) {
        std::string image = mixed_bytes(size);
        write_file(work + "/a.bin", image);
        quorl_run r = run({"--download", work + "/a.bin"});
        EXPECT_EQ(r.out, opened() + download_out + closed) << what;
        EXPECT_EQ(r.trace, connection(clear_pulse() + frame_writes())) << what;
        // Zeros after a short file's end; nothing of a long one's tail.
        std::string expected = image.substr(0, 960000);
        expected.resize(960000, '\0');
        EXPECT_TRUE(frame() == expected) << what;
    }
}

TEST_F(board_test, download_of_a_missing_file_sends_only_the_clear_pulse) {
    for (auto args : std::vector<std::vector<std::string>>{{"--download", work + "/none.bin"},
                                                           {"--download"}}) {
        quorl_run r = run(args);
        EXPECT_EQ(r.out, opened() + "Con't find files.\r\n" + closed) << args.size();
        EXPECT_EQ(r.trace, connection(clear_pulse())) << args.size();
    }
}

TEST_F(board_test, download_of_a_folder_is_not_sent_as_a_black_frame) {
    quorl_run r = run({"--download", work});
    // Linux opens a folder and fails to read it; Windows will not open one at all.
    EXPECT_EQ(r.out,
              opened() +
                  (windows_program() ? "Con't find files.\r\n" : "Can not read the file!\r\n") +
                  closed);
    EXPECT_EQ(r.trace, connection(clear_pulse()));
}

TEST_F(board_test, a_reader_that_quits_early_does_not_cut_the_frame_short) {
    // As in "quorl --fill 1,2,3 | head -c 5": the output goes nowhere, the frame goes whole.
    quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library(), {}, bridge_found, 5);
    EXPECT_EQ(r.out, opened().substr(0, 5));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.trace, connection(clear_pulse() + frame_writes()));
}
