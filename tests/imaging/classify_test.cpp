// What a file is, told once: each format by its signature whatever the file's size, a raw frame
// only where no signature claims it, and the decoders dispatching by the same verdict.
#include "animation.h"
#include "classify.h"
#include "codecs.h"
#include "testing.h"

#include <string.h>

#include <algorithm>

static std::vector<uint8_t> bytes_of(const char* text, size_t length) {
    return std::vector<uint8_t>(text, text + length);
}
static std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

static std::vector<uint8_t> padded(std::vector<uint8_t> file, size_t size) {
    file.resize(size, 0);
    return file;
}

// A PNG wider than any picture that is read: its header is valid, its pixels never decoded.
static std::vector<uint8_t> wide_png() { return png_file(varied_picture(20000, 1, 3, 7), {}); }

struct classify_case {
    const char* name;
    std::vector<uint8_t> file;
    file_kind kind;
    const char* refused = nullptr; // why the decoder refuses the picture's header
};

static std::vector<classify_case> classify_cases() {
    test_picture p = varied_picture(20, 10, 3, 7);
    std::vector<uint8_t> tga = picture_file(p, "tga");
    std::vector<uint8_t> raw(frame_bytes);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 + i / 1600);
    std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78};
    const char* too_wide = "the picture is 20000x1 pixels; at most 16384 a side";
    return {
        {"JPEG", jpeg_file(p, {}), file_jpeg},
        {"PNG", picture_file(p, "png"), file_png},
        {"GIF", gif_file({20, 10, 1, std::vector<uint8_t>(200, 1)}, {0, 0, 0, 9, 9, 9}, {}),
         file_gif},
        {"WebP", webp_file(p, true), file_webp},
        {"BMP", picture_file(p, "bmp"), file_bmp},
        {"TGA", tga, file_tga},
        {"PNM", picture_file(p, "pnm"), file_pnm},
        {"PNG cut in its signature", bytes_of("\x89PNG\r\n\x1a", 7), file_neither},
        {"GIF cut in its signature", bytes_of("GIF89", 5), file_neither},
        {"WebP cut in its signature", bytes_of("RIFF\x10\0\0\0WEB", 11), file_neither},
        {"JPEG cut in its signature", bytes_of("\xff\xd8", 2), file_neither},
        {"FF D8 FF then garbage", garbage, file_neither},
        {"FF D8 FF then garbage, a frame long", padded(garbage, frame_bytes), file_raw_frame},
        {"PNG of 20000x1, a frame long", padded(wide_png(), frame_bytes), file_png, too_wide},
        {"PNG of 20000x1", wide_png(), file_png, too_wide},
        {"raw frame", raw, file_raw_frame},
        {"zeros, a frame long", std::vector<uint8_t>(frame_bytes), file_raw_frame},
        {"zeros, a byte short of a frame", std::vector<uint8_t>(frame_bytes - 1), file_neither},
        {"zeros, a byte over a frame", std::vector<uint8_t>(frame_bytes + 1), file_neither},
        {"TGA header on a frame", padded(tga, frame_bytes), file_raw_frame},
    };
}

TEST(file_classify, each_file_is_a_picture_a_raw_frame_or_neither) {
    for (const classify_case& c : classify_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        size_t head = std::min<size_t>(c.file.size(), check_head_bytes);
        EXPECT_EQ(file_classify(c.file.data(), head, c.file.size(), frame_bytes), c.kind);
        // Held whole, the verdict is the same.
        EXPECT_EQ(file_classify(c.file.data(), c.file.size(), c.file.size(), frame_bytes), c.kind);
        // Where a picture is asked for, nothing is a raw frame; a TGA's header counts then.
        file_kind asked = file_classify(c.file.data(), head, c.file.size(), 0);
        if (c.kind == file_raw_frame) {
            EXPECT_TRUE(asked == file_neither || asked == file_tga) << asked;
        } else {
            EXPECT_EQ(asked, c.kind);
        }
    }
}

TEST(file_classify, the_format_named_is_the_one_its_decoder_reads) {
    for (const classify_case& c : classify_cases()) {
        SCOPED_TRACE(c.name);
        const char* name = file_format_name(c.kind);
        EXPECT_EQ(name != nullptr, file_is_picture(c.kind));
        byte_source source = source_from_memory(c.file.data(), c.file.size());
        image_info info;
        std::string error;
        bool read = image_read(&source, image_max_pixels, image_sink{}, &info, &error);
        if (c.kind == file_raw_frame) continue; // never given to a decoder
        if (!name) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, "not a JPEG, PNG, GIF, WebP, BMP, TGA or PNM picture");
        } else if (c.refused) {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
        } else {
            EXPECT_TRUE(read) << error;
            EXPECT_STREQ(info.format, name);
        }
    }
}

TEST(file_classify, a_streams_first_bytes_are_judged_as_far_as_they_go) {
    test_picture p = varied_picture(20, 10, 3, 7);
    std::vector<uint8_t> jpeg = jpeg_file(p, {});
    std::vector<uint8_t> filled = jpeg;
    filled.insert(filled.begin() + 2, 40, 0xFF); // fill bytes past a stream's 32
    struct stream_case {
        const char* name;
        std::vector<uint8_t> file;
        file_kind kind;
    } cases[] = {
        {"BMP", picture_file(p, "bmp"), file_bmp},
        {"PNM", bytes_of("P6\n# a comment longer than the first bytes peeked\n20 10\n255\n"),
         file_pnm},
        {"JPEG with many fill bytes", filled, file_jpeg},
        {"FF D8 FF then garbage", padded({0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34}, 100), file_neither},
        {"PNG", picture_file(p, "png"), file_png},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), 32u);
        // Its first 32 bytes, of a longer file, as a decoder peeks them.
        EXPECT_EQ(file_classify(c.file.data(), 32, c.file.size(), 0), c.kind);
        // The same 32 bytes as a whole file: a header cut short is no picture.
        if (c.kind == file_bmp || c.kind == file_pnm) {
            EXPECT_EQ(file_classify(c.file.data(), 32, 32, 0), file_neither);
        }
    }
}

TEST(file_classify, only_a_gif_or_a_webp_is_opened_as_an_animation) {
    test_picture first = varied_picture(16, 12, 4, 1), second = varied_picture(16, 12, 4, 2);
    std::vector<uint8_t> webp = webp_animation(first, second);
    EXPECT_TRUE(file_may_animate(file_classify(webp.data(), webp.size(), webp.size(), 0)));
    image_limits limits;
    animation a;
    image_info info;
    std::string error;
    EXPECT_TRUE(animation_open(webp.data(), webp.size(), limits, &a, &info, &error)) << error;
    // "GIF89" is no GIF: not an animation, and no error.
    std::vector<uint8_t> cut = bytes_of("GIF89\0\0\0\0\0\0\0", 12);
    EXPECT_FALSE(file_may_animate(file_classify(cut.data(), cut.size(), cut.size(), 0)));
    animation none;
    EXPECT_FALSE(animation_open(cut.data(), cut.size(), limits, &none, &info, &error));
    EXPECT_EQ(error, "");
}
