// Each kind of source lands on the board as the frame it stands for, in one whole frame.
#include "show_sim.h"

#include "expected_frames.h"

#include "codecs.h"
#include "encode.h"
#include "images.h"
#include "pattern.h"

#include <quorl.h>

#include <stdlib.h>
#include <sys/resource.h>

static uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A valid PNG of exactly `size` bytes: a private ancillary chunk after the header pads it.
static std::vector<uint8_t> png_of_size(const std::vector<uint8_t>& png, size_t size) {
    size_t data = size - png.size() - 12;
    std::vector<uint8_t> chunk = {uint8_t(data >> 24),
                                  uint8_t(data >> 16),
                                  uint8_t(data >> 8),
                                  uint8_t(data),
                                  'p',
                                  'r',
                                  'V',
                                  't'};
    chunk.resize(8 + data, 0x5A);
    uint32_t crc = crc32(chunk.data() + 4, 4 + data);
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(uint8_t(crc >> shift));
    std::vector<uint8_t> out(png.begin(), png.begin() + 33); // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

TEST_F(show_sim, each_kind_of_source_is_the_frame_it_stands_for) {
    std::vector<uint8_t> photo = picture_file(varied_picture(320, 200, 3, 7), "jpg");
    write_file(path("photo.jpg"), bytes_of(photo));
    // A phone photo stored on its side, and larger than the panel: decoded at a smaller scale.
    jpeg_options sideways;
    sideways.exif = exif_block(6);
    std::vector<uint8_t> phone = jpeg_file(varied_picture(1800, 1200, 3, 5), sideways);
    write_file(path("phone.jpg"), bytes_of(phone));
    encode_options as_stored;
    as_stored.orient = false;
    std::vector<uint8_t> raw(QUORL_FRAME_BYTES);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 + i / 1600);
    write_file(path("frame.bin"), bytes_of(raw));
    // Letters and blanks throughout: text, to quorl-frame info, but no picture, so raw pixels.
    std::string words(QUORL_FRAME_BYTES, ' ');
    for (size_t i = 0; i < words.size(); ++i) words[i] = "Quorl shows "[i % 12];
    write_file(path("words.bin"), words);
    // A picture exactly a frame long is still a picture.
    std::vector<uint8_t> sized =
        png_of_size(picture_file(varied_picture(40, 30, 3, 2), "png"), QUORL_FRAME_BYTES);
    ASSERT_EQ(sized.size(), QUORL_FRAME_BYTES);
    write_file(path("sized.png"), bytes_of(sized));

    // Flat frames whose first pixels read "BM" and FF D8 FF D8.
    std::string bm = colour_frame(72, 168, 16), soi = colour_frame(216, 28, 248);
    ASSERT_EQ(bm.substr(0, 2), "BM");
    ASSERT_EQ(soi.substr(0, 3), "\xFF\xD8\xFF");
    write_file(path("bm.bin"), bm);
    write_file(path("soi.bin"), soi);

    std::vector<uint8_t> grid(QUORL_FRAME_BYTES);
    std::string error;
    ASSERT_TRUE(pattern_make("grid", panel_size{}, grid.data(), &error));
    std::string colour = colour_frame(200, 100, 50);
    encode_options stretched;
    stretched.fit = fit_stretch;
    stretched.rotate = 90;
    stretched.dither = dither_none;
    const struct {
        std::vector<std::string> args;
        std::string frame;
    } cases[] = {
        {{path("photo.jpg")}, (encoded_frame(photo, encode_options{}))},
        {{"--fit", "stretch", "--rotate", "90", "--dither", "none", path("photo.jpg")},
         (encoded_frame(photo, stretched))},
        {{path("phone.jpg")}, (encoded_frame(phone, encode_options{}))},
        {{"--no-orient", path("phone.jpg")}, (encoded_frame(phone, as_stored))},
        {{path("frame.bin")}, bytes_of(raw)},
        {{path("words.bin")}, words},
        {{path("bm.bin")}, bm},
        {{path("soi.bin")}, soi},
        {{path("sized.png")}, (encoded_frame(sized, encode_options{}))},
        {{"--raw", path("sized.png")}, bytes_of(sized)},
        {{"grid"}, bytes_of(grid)},
        {{"200,100,50"}, colour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        quorl_run r = show(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
        EXPECT_TRUE(frame() == c.frame);
    }
    EXPECT_NE(encoded_frame(photo, encode_options{}), encoded_frame(photo, stretched));
    EXPECT_NE(encoded_frame(phone, encode_options{}), encoded_frame(phone, as_stored));
}

TEST_F(show_sim, the_summary_is_the_only_line_when_not_on_a_terminal_and_quiet_has_none) {
    quorl_run r = show({"bars"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("quorl-show: 1 frame sent, 0 skipped as unchanged, 960000 bytes of "
                             "960000 in whole frames, ",
                             0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    r = show({"--quiet", "bars"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
}

TEST_F(show_sim, a_terminal_gets_a_progress_line_per_frame) {
    if (windows_program()) GTEST_SKIP() << "a terminal through script(1)";
    // script(1) gives the program a terminal and copies what it shows to standard output.
    quorl_run r = show_in_shell("exec script -qec \"$0 bars grid grid\" /dev/null", {});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // Redrawn in place with carriage returns, ending on the whole frame.
    std::string done = " 960000/960000 [####################] ";
    EXPECT_EQ(lines[0].rfind("\rbars "), 0u) << lines[0];
    EXPECT_NE(lines[0].find(done), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" MB/s  0.0 s left\r"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("grid "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "grid unchanged\r");
    EXPECT_EQ(lines[3].rfind("quorl-show: 2 frames sent, 1 skipped", 0), 0u) << lines[3];
    EXPECT_EQ(r.trace, library_connection(whole_frames(2)));
}

TEST_F(show_sim, help_and_version) {
    quorl_run r = show({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("quorl-show ") + quorl_version() + "\n");
    r = show({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--sequence"), std::string::npos);
    EXPECT_EQ(r.trace, std::vector<std::string>{});
}

// bash, for process substitution: `line` with "$0" "$@" standing for the program and its
// arguments, $WORK for the test's folder.
static quorl_run in_bash(const std::string& work, const std::string& line,
                         const std::vector<std::string>& args) {
    std::vector<std::string> words = {"-c", line, show_program()};
    words.insert(words.end(), args.begin(), args.end());
    return run_other_program("/bin/bash", work, words, simboard_library(), {{"WORK", work}});
}

TEST_F(show_sim, pipes_and_devices_are_read_once_before_the_board_opens) {
    if (windows_program()) GTEST_SKIP() << "FIFOs and process substitution through bash";
    std::vector<uint8_t> raw(QUORL_FRAME_BYTES);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 5 + i / 1600);
    write_file(path("frame.bin"), bytes_of(raw));
    std::vector<uint8_t> photo = picture_file(varied_picture(320, 200, 3, 9), "jpg");
    write_file(path("photo.jpg"), bytes_of(photo));
    std::string grid(QUORL_FRAME_BYTES, '\0');
    std::string error;
    ASSERT_TRUE(pattern_make("grid", panel_size{}, reinterpret_cast<uint8_t*>(&grid[0]), &error));
    // A writer that would wait for a reader for ever is ended with the run.
    const std::string fifo_of = "mkfifo \"$WORK/pipe\"; cat \"$WORK/";
    const struct {
        std::string line;
        std::vector<std::string> args;
        unsigned frames;
        std::string frame;
    } cases[] = {
        {fifo_of + "frame.bin\" > \"$WORK/pipe\" & w=$!; \"$0\" \"$@\"",
         {path("pipe")},
         1,
         bytes_of(raw)},
        {fifo_of + "photo.jpg\" > \"$WORK/pipe\" & w=$!; \"$0\" \"$@\"",
         {path("pipe")},
         1,
         (encoded_frame(photo, encode_options{}))},
        // Named twice: read once, shown each time.
        {fifo_of + "frame.bin\" > \"$WORK/pipe\" & w=$!; \"$0\" \"$@\"",
         {path("pipe"), "grid", path("pipe")},
         3,
         bytes_of(raw)},
        {"\"$0\" \"$@\" < \"$WORK/frame.bin\"", {"/dev/stdin"}, 1, bytes_of(raw)},
        {"cat \"$WORK/photo.jpg\" | \"$0\" \"$@\"",
         {"/dev/stdin"},
         1,
         (encoded_frame(photo, encode_options{}))},
        {"\"$0\" \"$@\" <(cat \"$WORK/frame.bin\")", {}, 1, bytes_of(raw)},
        {"printf 'bars\\ngrid 0\\n' | \"$0\" \"$@\"", {"--sequence", "/dev/stdin"}, 2, grid},
        // Relative names would be taken from /dev/fd.
        {"\"$0\" --sequence <(echo \"$WORK/photo.jpg\") \"$@\"",
         {},
         1,
         (encoded_frame(photo, encode_options{}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        quorl_run r = in_bash(
            work, c.line + "; s=$?; kill $w 2>/dev/null; rm -f \"$WORK/pipe\"; exit $s", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(c.frames)));
        EXPECT_TRUE(frame() == c.frame);
    }
}

TEST_F(show_sim, a_source_read_once_is_refused_in_a_loop_or_beyond_the_memory_budget) {
    if (windows_program()) GTEST_SKIP() << "FIFOs through the shell";
    write_file(path("frame.bin"), std::string(QUORL_FRAME_BYTES, '\x33'));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--loop", "2", "bars", path("pipe")},
         2,
         path("pipe") +
             ": can be read only once (a pipe or a device): not with --loop or --forever"},
        {{"--forever", path("pipe")}, 2, path("pipe") + ": can be read only once"},
        {{"--max-memory", "1M", path("pipe")},
         1,
         path("pipe") + ": more than the 1048576 bytes read (--max-memory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        quorl_run r =
            show_in_shell("mkfifo \"$WORK/pipe\"; cat \"$WORK/frame.bin\" \"$WORK/frame.bin\" > "
                          "\"$WORK/pipe\" 2>/dev/null & w=$!; \"$0\" \"$@\"; s=$?;"
                          "kill $w 2>/dev/null; rm -f \"$WORK/pipe\"; exit $s",
                          c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("quorl-show: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}

TEST_F(show_sim, a_picture_is_decoded_when_its_turn_comes) {
    // Its header holds, so it passes the check; its pixels end early.
    std::vector<uint8_t> png = picture_file(varied_picture(320, 200, 3, 4), "png");
    png.resize(png.size() * 2 / 3);
    write_file(path("cut.png"), bytes_of(png));
    quorl_run r = show({"bars", path("cut.png"), "grid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quorl-show: " + path("cut.png") + ": ", 0), 0u) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    // What came before it is shown; the board is closed as after any failure.
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
}

TEST_F(show_sim, distinct_sources_cost_no_more_memory_than_a_few) {
    if (windows_program()) GTEST_SKIP() << "the memory of a child process";
    // 256 colours below the panel's least step of each channel: as many sources, one black
    // frame.
    std::vector<std::string> blacks;
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 8; ++b)
                blacks.push_back(std::to_string(r) + "," + std::to_string(g) + "," +
                                 std::to_string(b));
    // The largest of this process's children so far, in kilobytes.
    auto peak = [] {
        rusage use;
        getrusage(RUSAGE_CHILDREN, &use);
        return long(use.ru_maxrss);
    };
    env_list env;
#ifdef QUORL_SANITIZED
    // Freed memory would be held back to catch its use, and count as a frame still kept.
    const char* options = getenv("ASAN_OPTIONS");
    env.push_back({"ASAN_OPTIONS", std::string(options ? options : "") + ":quarantine_size_mb=0"});
#endif
    quorl_run r = show(std::vector<std::string>(blacks.begin(), blacks.begin() + 10), env);
    EXPECT_EQ(r.status, 0) << r.err;
    long few = peak();
    r = show(blacks, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 frame sent, 255 skipped"), std::string::npos) << r.err;
    // Holding every frame would take 256 x 960,000 bytes.
    EXPECT_LT(peak() - few, 32 * 1024);
}

TEST_F(show_sim, an_allocation_that_fails_is_an_error_and_the_board_is_closed) {
#ifdef QUORL_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit leaves";
#endif
    if (windows_program()) GTEST_SKIP() << "a memory limit through the shell";
    // An interlaced PNG of 16384 x 4096 pixels is decoded whole: more than the limit below.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&png](const char* type, std::vector<uint8_t> data) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(data.size() >> shift));
        data.insert(data.begin(), type, type + 4);
        uint32_t crc = crc32(data.data(), data.size());
        png.insert(png.end(), data.begin(), data.end());
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
    };
    chunk("IHDR", {0, 0, 0x40, 0, 0, 0, 0x10, 0, 8, 2, 0, 0, 1});
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x60, 0, 0, 0, 2, 0, 1});
    chunk("IEND", {});
    write_file(path("huge.png"), bytes_of(png));
    quorl_run r = show_in_shell("ulimit -v 150000 && exec \"$0\" \"$@\"",
                                {"--max-memory", "1G", "bars", path("huge.png"), "grid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
}
