// The memory budget: its sizes as the option reads them, what each decoder counts from the header
// (the same for a header read as for the decode it announces), and the small files that claim
// huge pictures.
#include "budget.h"
#include "codecs.h"
#include "testing.h"

#include <algorithm>

TEST(frame_budget, sizes_as_the_option_reads_and_writes_them) {
    const uint64_t mib = uint64_t{1} << 20;
    struct size_case {
        const char* text;
        uint64_t bytes; // 0: refused
    } cases[] = {
        {"256M", 256 * mib},
        {"256m", 256 * mib},
        {"256MiB", 256 * mib},
        {"256MB", 256 * mib},
        {"2G", 2048 * mib},
        {"1536k", 1536 * 1024},
        {"1048576", mib},
        {"1048576B", mib},
        {"1T", 1024 * 1024 * mib},
        {"1M", mib},
        {"", 0},
        {"M", 0},
        {"0", 0},
        {"512", 0},
        {"1023K", 0},
        {"2T", 0},
        {"1025G", 0},
        {"1.5G", 0},
        {"-1M", 0},
        {"10 M", 0},
        {"10MX", 0},
        {"10Mi", 0},
        {"99999999999999999999", 0},
        {"18446744073709551617", 0},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 12345;
        EXPECT_EQ(parse_budget(c.text, &bytes), c.bytes != 0);
        EXPECT_EQ(bytes, c.bytes != 0 ? c.bytes : 12345u);
        if (c.bytes == 0) {
            EXPECT_NE(budget_refusal(c.text).find(c.text), std::string::npos);
        }
    }
    // Written in the largest unit that holds them whole, and read back the same.
    for (uint64_t bytes : {budget_default, mib, 1536 * uint64_t{1024}, 3 * 1024 * mib, mib + 1}) {
        SCOPED_TRACE(bytes);
        uint64_t back = 0;
        ASSERT_TRUE(parse_budget(budget_option_text(bytes), &back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(budget_option_text(budget_default), "256M");
    EXPECT_EQ(budget_text(budget_default), "256 MiB");
    EXPECT_EQ(budget_text(1536 * 1024), "1536 KiB");
}

// A header read with no sink, as quorl-show checks its sources.
static bool header_fits(const std::vector<uint8_t>& file, uint64_t budget, image_info* info,
                        std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    return image_read(&source, image_max_pixels, image_sink{}, info, error, budget);
}

static bool encodes(const std::vector<uint8_t>& file, uint64_t budget, std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    std::vector<uint8_t> frame(frame_size(panel_size{}));
    image_info info;
    return image_encode(&source, image_max_pixels, encode_options{}, frame.data(), &info, error,
                        budget);
}

TEST(frame_budget, files_that_claim_huge_pictures_stay_small_or_are_refused_from_the_header) {
    const uint64_t mib = uint64_t{1} << 20;
    struct expectation {
        const char* name;
        uint64_t most; // the most the header may count beyond the file; 0: refused by the
                       // default budget
        bool decodes;
    } expected[] = {
        {"canvas.webp", 1 * mib, true}, // the frame alone, not the canvas
        {"scans.jpg", 0, false},        // 384 MiB of coefficients
        // Its even rows (96 MiB) held, within the budget; it fails at its truncated data.
        {"interlaced.png", 100 * mib, false},
        {"lossless.webp", 0, false}, // libwebp's ARGB buffer and the picture
        {"rle8.bmp", 2 * mib, true}, // the RLE data and a row index
        {"rle.tga", 4 * mib, true},
        {"bitmap.pbm", 1 * mib, true}, // read a row at a time
    };
    std::vector<hostile_picture> pictures = hostile_pictures();
    ASSERT_EQ(pictures.size(), std::size(expected));
    for (size_t i = 0; i < pictures.size(); ++i) {
        const hostile_picture& h = pictures[i];
        const expectation& e = expected[i];
        ASSERT_STREQ(h.name, e.name);
        SCOPED_TRACE(h.name);
        image_info info;
        std::string error;
        bool fits = header_fits(h.file, budget_default, &info, &error);
        EXPECT_EQ(info.width * 100000 + info.height, 16384u * 100000 + 4096);
        if (e.most == 0) {
            EXPECT_FALSE(fits);
            EXPECT_GT(info.memory, budget_default);
            EXPECT_NE(error.find("16384x4096 pixels"), std::string::npos) << error;
            EXPECT_NE(error.find("more than the memory budget of 256 MiB"), std::string::npos)
                << error;
            continue;
        }
        ASSERT_TRUE(fits) << error;
        EXPECT_LE(info.memory, h.file.size() + e.most);
        // Decoded within what the header counted, and refused by a byte less.
        EXPECT_EQ(encodes(h.file, info.memory, &error), e.decodes) << error;
        EXPECT_FALSE(header_fits(h.file, info.memory - 1, &info, &error));
        EXPECT_NE(error.find("memory budget"), std::string::npos) << error;
    }
}

TEST(frame_budget, a_header_counts_what_its_decode_takes_in_every_layout) {
    std::vector<named_picture> cases = library_pictures(120, 90, 4);
    // quorl-frame's own readers: bottom-up BMP, bottom-up RLE TGA, PNM, as stb writes them.
    test_picture rgb = varied_picture(120, 90, 3, 4);
    for (const char* format : {"bmp", "tga", "pnm"})
        cases.push_back({format, picture_file(rgb, format)});
    for (const named_picture& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        image_info info;
        std::string error;
        ASSERT_TRUE(header_fits(c.file, budget_default, &info, &error)) << error;
        // The file held in memory counts, as does more than nothing of the decoder's own.
        EXPECT_GT(info.memory, c.file.size());
        EXPECT_TRUE(encodes(c.file, info.memory, &error)) << error;
        EXPECT_FALSE(encodes(c.file, info.memory - 1, &error));
        EXPECT_NE(error.find("120x90 pixels and takes"), std::string::npos) << error;
    }
}
