// Each kind of source lands on the board as the frame it stands for, in one whole frame.
#include "show_sim.h"

#include "codecs.h"
#include "encode.h"
#include "image.h"
#include "images.h"
#include "pattern.h"

#include <quorl.h>

// The frame quorl-frame encode makes of a picture file with these options.
static std::vector<uint8_t> encoded(const std::vector<uint8_t>& file, const encode_options& o) {
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    std::string error;
    std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
    EXPECT_TRUE(image_encode(&source, image_max_pixels, o, frame.data(), &info, &error)) << error;
    return frame;
}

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

    std::vector<uint8_t> grid(QUORL_FRAME_BYTES);
    std::string error;
    ASSERT_TRUE(pattern_make("grid", panel_size{}, grid.data(), &error));
    std::string colour;
    for (size_t i = 0; i < QUORL_FRAME_BYTES / 2; ++i) {
        uint16_t pixel = quorl_pack_rgb(200, 100, 50);
        colour += char(pixel & 0xFF);
        colour += char(pixel >> 8);
    }
    encode_options stretched;
    stretched.fit = fit_stretch;
    stretched.rotate = 90;
    stretched.dither = dither_none;
    const struct {
        std::vector<std::string> args;
        std::string frame;
    } cases[] = {
        {{path("photo.jpg")}, bytes_of(encoded(photo, encode_options{}))},
        {{"--fit", "stretch", "--rotate", "90", "--dither", "none", path("photo.jpg")},
         bytes_of(encoded(photo, stretched))},
        {{path("phone.jpg")}, bytes_of(encoded(phone, encode_options{}))},
        {{"--no-orient", path("phone.jpg")}, bytes_of(encoded(phone, as_stored))},
        {{path("frame.bin")}, bytes_of(raw)},
        {{path("words.bin")}, words},
        {{path("sized.png")}, bytes_of(encoded(sized, encode_options{}))},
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
    EXPECT_NE(encoded(photo, encode_options{}), encoded(photo, stretched));
    EXPECT_NE(encoded(phone, encode_options{}), encoded(phone, as_stored));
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
    EXPECT_NE(lines[0].find(" bytes/s\r"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("grid "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "grid unchanged\r");
    EXPECT_EQ(lines[3].rfind("quorl-show: 2 frames sent, 1 skipped", 0), 0u) << lines[3];
    EXPECT_EQ(r.trace, library_connection(whole_frames(2)));
}

TEST_F(show_sim, help_and_version) {
    quorl_run r = show({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(quorl_version()) + "\n");
    r = show({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--sequence"), std::string::npos);
    EXPECT_EQ(r.trace, std::vector<std::string>{});
}
