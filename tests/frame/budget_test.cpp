// The memory budget from outside: --max-memory on the command line, and no abort when an
// allocation fails.
#include "budget.h"
#include "codecs.h"
#include "running.h"

#include <algorithm>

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
