// The memory budget: its sizes as the option reads them, what each decoder counts from the header
// (the same for a header read as for the decode it announces), the small files that claim huge
// pictures, and no abort when an allocation fails.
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

using frame_cli_budget = frame_folder;

#ifndef _WIN32
// Under AddressSanitizer an address-space limit stops the program before it starts.
#if defined(__SANITIZE_ADDRESS__)
#define QUORL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORL_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(frame_cli_budget, a_failed_allocation_is_an_error_not_an_abort) {
#ifdef QUORL_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit and AddressSanitizer do not go together";
#endif
    SKIP_UNLESS_POSIX_PROGRAM();
    // Far less address space than a canvas of any of these would take; the program itself
    // needs some 20 MiB.
    spawn_options small;
    small.memory_limit = rlim_t{96} << 20;
    struct expectation {
        const char* name;
        const char* mention; // null: a frame is made
    } expected[] = {
        {"canvas.webp", nullptr},
        {"scans.jpg", "more than the memory budget"},
        {"interlaced.png", "not enough memory"}, // its even rows, within the budget
        {"lossless.webp", "more than the memory budget"},
        {"rle8.bmp", nullptr},
        {"rle.tga", nullptr},
        {"bitmap.pbm", nullptr},
    };
    std::vector<hostile_picture> pictures = hostile_pictures();
    ASSERT_EQ(pictures.size(), std::size(expected));
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        ASSERT_STREQ(pictures[i].name, expected[i].name);
        write_all(path(pictures[i].name), pictures[i].file);
        std::string err;
        int status = finish(
            spawn_frame({"encode", path(pictures[i].name), path("a.bin")}, folder, small), &err);
        if (!expected[i].mention) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(fs::file_size(path("a.bin")), 960000u);
            fs::remove(path("a.bin"));
            continue;
        }
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("quorl-frame: " + path(pictures[i].name) + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(expected[i].mention), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(path("a.bin")));
    }
}
#endif

TEST_F(frame_cli_budget, max_memory_on_the_command_line) {
    // Coefficients of about 9 MB: over a budget of 4 MiB, well within the default.
    jpeg_options progressive;
    progressive.progressive = true;
    write_all(path("p.jpg"), jpeg_file(varied_picture(2000, 1500, 3, 2), progressive));
    std::string picture = "\"" + path("p.jpg") + "\"", frame = "\"" + path("a.bin") + "\"";
    run_result fits = run_frame("encode " + picture + " " + frame, folder);
    EXPECT_EQ(fits.status, 0) << fits.err;
    run_result over = run_frame("encode --max-memory 4M " + picture + " " + frame, folder);
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("2000x1500 pixels and takes"), std::string::npos) << over.err;
    EXPECT_NE(over.err.find("more than the memory budget of 4 MiB"), std::string::npos) << over.err;
    // info says so too, as the picture's header tells it.
    run_result info = run_frame("info --max-memory 4M " + picture, folder);
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("a JPEG picture of 2000x1500 pixels"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("more than the memory budget of 4 MiB"), std::string::npos) << info.out;
    for (const char* bad : {"512", "2T", "lots"}) {
        SCOPED_TRACE(bad);
        run_result r = run_frame(
            "encode --max-memory " + std::string(bad) + " " + picture + " " + frame, folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorl-frame: " + budget_refusal(bad) + "\n");
    }
    run_result help = run_frame("encode --help", folder);
    EXPECT_NE(help.out.find("--max-memory TEXT=256M"), std::string::npos) << help.out;
}
