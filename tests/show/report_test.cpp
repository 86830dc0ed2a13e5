// The log line, the progress line and the summary, as a reader or a script sees them.
#include "report.h"
#include "run.h"

#include <gtest/gtest.h>

#include <vector>

TEST(show_report, times_are_utc_iso_8601_to_the_millisecond) {
    using namespace std::chrono;
    system_clock::time_point when{milliseconds(1766381400123)}; // 2025-12-22 05:30:00.123
    EXPECT_EQ(iso_time(when), "2025-12-22T05:30:00.123Z");
    EXPECT_EQ(iso_time(system_clock::time_point{milliseconds(0)}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(log_line(when, "my photo.png", 960000, "ok"),
              "2025-12-22T05:30:00.123Z\tmy photo.png\t960000\tok\n");
}

TEST(show_report, a_nul_byte_is_printed_as_a_backslash_and_a_zero) {
    EXPECT_EQ(printable("photo.png"), "photo.png");
    EXPECT_EQ(printable(std::string("a\0b\0", 4)), "a\\0b\\0");
    EXPECT_EQ(printable(""), "");
}

TEST(show_report, the_progress_line_keeps_its_width) {
    std::string half = progress_line("bars", 480000, 960000, 0.5);
    EXPECT_NE(half.find("bars "), std::string::npos);
    EXPECT_NE(half.find(" 480000/960000 "), std::string::npos);
    EXPECT_NE(half.find("[##########..........]"), std::string::npos);
    EXPECT_NE(half.find(" 960.0 kB/s  0.5 s left"), std::string::npos) << half;
    // A long name is cut from the left, so that the line never wraps and the end shows.
    std::string long_name(200, 'x');
    std::string cut = progress_line("/some/where/" + long_name + "end.png", 0, 960000, 0);
    EXPECT_EQ(cut.size(), half.size());
    EXPECT_NE(cut.find("end.png "), std::string::npos);
    EXPECT_LT(cut.size(), 80u);
}

TEST(show_report, the_rate_is_in_decimal_units_with_the_time_the_rest_takes) {
    const struct {
        size_t sent, total;
        double seconds;
        const char* shows;
    } cases[] = {
        {480000, 960000, 0.5, " 960.0 kB/s  0.5 s left"},
        {999, 960000, 1, "   1.0 kB/s  960 s left"},
        {960000, 960000, 0.048, "  20.0 MB/s  0.0 s left"},
        {480000, 960000, 0.024, "  20.0 MB/s  0.0 s left"},
        {1000, 960000, 0.001, "   1.0 MB/s  1.0 s left"},
        {10, 960000, 100, "   0.0 kB/s 9999 s left"},
        {0, 960000, 0, "   0.0 kB/s   -- s left"},
        {0, 0, 0, "   0.0 kB/s  0.0 s left"},
    };
    size_t width = progress_line("bars", 480000, 960000, 0.5).size();
    for (const auto& c : cases) {
        std::string line = progress_line("bars", c.sent, c.total, c.seconds);
        EXPECT_NE(line.find(c.shows), std::string::npos) << line;
        EXPECT_EQ(line.size() + (c.total ? 0 : 5), width) << line; // "0/0" against 960000
    }
}

TEST(show_report, the_summary_counts_frames_and_bytes) {
    show_totals totals;
    totals.sent = 1;
    totals.skipped = 2;
    totals.bytes = 960000;
    totals.whole = 2880000;
    totals.seconds = 2;
    EXPECT_EQ(summary_line(totals), "quorl-show: 1 frame sent, 2 skipped as unchanged, 960000 "
                                    "bytes of 2880000 in whole frames, 2.00 s, 0.50 frames/s");
    EXPECT_EQ(summary_line(show_totals{}), "quorl-show: 0 frames sent, 0 skipped as unchanged, 0 "
                                           "bytes of 0 in whole frames, 0.00 s, 0.00 frames/s");
}
