// Raw frames told from pictures: a signature counts only with a header that holds together, so
// that no frame passes for a picture by its first pixels, and every real picture still does.
#include "check.h"
#include "codecs.h"
#include "testing.h"

#include <algorithm>

// A frame of one 5-6-5 value: its first bytes, as many as the check reads.
static std::vector<uint8_t> flat_head(unsigned value) {
    std::vector<uint8_t> head(check_head_bytes);
    for (size_t i = 0; i < head.size(); i += 2)
        head[i] = uint8_t(value), head[i + 1] = uint8_t(value >> 8);
    return head;
}

TEST(frame_check, no_flat_colour_is_taken_for_a_picture) {
    const panel_size panel;
    const uint64_t bytes = frame_size(panel);
    unsigned taken = 0, refused = 0;
    for (unsigned value = 0; value < 65536; ++value) {
        std::vector<uint8_t> head = flat_head(value);
        taken += starts_as_picture(head.data(), head.size(), bytes);
        std::vector<std::string> findings;
        refused += !frame_check(head.data(), head.size(), bytes, panel, &findings);
    }
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(refused, 0u);
    // Whole frames too, for the values whose first pixels read as a signature: "BM" (the
    // pattern 72,168,16) and FF D8 FF (216,28,248).
    for (unsigned value : {0x4D42u, 0xD8FFu}) {
        SCOPED_TRACE(value);
        std::vector<uint8_t> frame(bytes);
        for (size_t i = 0; i < frame.size(); i += 2)
            frame[i] = uint8_t(value), frame[i + 1] = uint8_t(value >> 8);
        EXPECT_FALSE(starts_as_picture(frame.data(), frame.size()));
    }
}

static std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

static std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t at,
                                    std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) file[at++] = v;
    return file;
}

TEST(frame_check, pictures_by_headers_that_hold_together) {
    test_picture p = varied_picture(20, 10, 3, 7);
    std::vector<uint8_t> bmp = picture_file(p, "bmp"), jpg = jpeg_file(p, {});
    // Fill bytes before a marker are allowed.
    std::vector<uint8_t> filled = jpg;
    filled.insert(filled.begin() + 2, 0xFF);
    struct file_case {
        const char* name;
        std::vector<uint8_t> file;
        bool picture;
    } cases[] = {
        {"PNG", picture_file(p, "png"), true},
        {"JPEG", jpg, true},
        {"GIF", gif_file({20, 10, 1, std::vector<uint8_t>(200, 1)}, {0, 0, 0, 9, 9, 9}, {}), true},
        {"WebP", webp_file(p, true), true},
        {"BMP", bmp, true},
        {"truncated BMP", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 100), true},
        {"PNM", picture_file(p, "pnm"), true},
        {"plain PNM", bytes_of("P1\n# c\n2 2\n0 1 1 0\n"), true},
        {"PAM", bytes_of("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), true},
        {"JPEG with fill bytes", filled, true},
        {"JPEG, a second start of image", patched(jpg, 3, {0xD8}), false},
        {"JPEG, a restart first", patched(jpg, 3, {0xD3}), false},
        {"JPEG, a segment of length 1", patched(jpg, 4, {0, 1}), false},
        {"BMP of an unknown header size", patched(bmp, 14, {41}), false},
        {"BMP, pixels past the file", patched(bmp, 10, {0xFF, 0xFF, 0, 0}), false},
        {"BMP, pixels inside its header", patched(bmp, 10, {20, 0, 0, 0}), false},
        {"BMP of two planes", patched(bmp, 26, {2}), false},
        {"BMP of 7 bits", patched(bmp, 28, {7}), false},
        {"BMP of no width", patched(bmp, 18, {0, 0, 0, 0}), false},
        {"PNM, binary after its kind", bytes_of("P6\n\x01\x02\x03"), false},
        {"PNM, a size with no number", bytes_of("P5 a b 255\n"), false},
        {"PAM of no fields", bytes_of("P7\n\x01\x02"), false},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        EXPECT_EQ(starts_as_picture(c.file.data(), c.file.size()), c.picture);
        size_t head = std::min(c.file.size(), check_head_bytes);
        EXPECT_EQ(starts_as_picture(c.file.data(), head, c.file.size()), c.picture);
    }
}

TEST(frame_check, a_tga_header_counts_only_where_no_frame_can_be) {
    const panel_size panel;
    std::vector<uint8_t> tga = picture_file(varied_picture(20, 10, 3, 7), "tga");
    // The same header at the front of a file of a frame's size: a frame, whatever it starts as.
    std::vector<uint8_t> framed(frame_size(panel));
    std::copy(tga.begin(), tga.begin() + 18, framed.begin());
    struct file_case {
        const char* name;
        std::vector<uint8_t> file;
        bool picture;
    } cases[] = {
        {"TGA", tga, true},
        {"TGA header on a frame", framed, false},
        {"TGA of no width", patched(tga, 12, {0, 0}), false},
        {"TGA of 7 bits", patched(tga, 16, {7}), false},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t head = std::min(c.file.size(), check_head_bytes);
        // No signature: never a picture by its first bytes alone.
        EXPECT_FALSE(starts_as_picture(c.file.data(), head, c.file.size()));
        EXPECT_EQ(may_be_picture(c.file.data(), head, c.file.size(), panel), c.picture);
        std::vector<std::string> findings;
        bool right = frame_check(c.file.data(), head, c.file.size(), panel, &findings);
        EXPECT_EQ(right, c.file.size() == frame_size(panel));
        bool named = false;
        for (const std::string& line : findings)
            named |= line.find("starts like a TGA picture") != std::string::npos;
        EXPECT_EQ(named, c.picture);
    }
}
