// One connection for the whole run: lists, loops, frames not sent again, sequences with their
// times and attributes, the log, and transfers that fail.
#include "show_sim.h"

#include "pattern.h"

#include <quorl.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

TEST_F(show_sim, several_sources_and_loops_share_one_connection) {
    quorl_run r = show({"--loop", "2", "bars", "1,2,3", "grid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(6)));
    EXPECT_NE(r.err.find("6 frames sent, 0 skipped"), std::string::npos) << r.err;
}

TEST_F(show_sim, a_list_of_more_sources_than_frames_kept_is_made_again_each_pass) {
    std::vector<std::string> colours = {"255,0,0",   "0,255,0", "0,0,255", "255,255,0",
                                        "0,255,255", "grid",    "bars"};
    quorl_run r = show(std::vector<std::string>{"--loop", "2"} + colours);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(14)));
    EXPECT_NE(r.err.find("14 frames sent, 0 skipped"), std::string::npos) << r.err;
    std::vector<uint8_t> bars(QUORL_FRAME_BYTES);
    std::string error;
    ASSERT_TRUE(pattern_make("bars", panel_size{}, bars.data(), &error));
    EXPECT_TRUE(frame() == bytes_of(bars));
}

TEST_F(show_sim, a_frame_equal_to_the_one_before_is_not_sent_again) {
    write_file(path("a.bin"), std::string(QUORL_FRAME_BYTES, '\x11'));
    // The same frame under another name.
    write_file(path("b.bin"), std::string(QUORL_FRAME_BYTES, '\x11'));
    quorl_run r = show({"--loop", "2", path("a.bin"), path("b.bin"), "grid", "grid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(4)));
    EXPECT_NE(r.err.find("4 frames sent, 4 skipped as unchanged, 3840000 bytes of 7680000"),
              std::string::npos)
        << r.err;
    // A loop of one: the frame stays on the board, each pass waits its interval.
    r = show({"--loop", "3", "--interval", "0.1", "--log", path("log.txt"), "grid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
    EXPECT_NE(r.err.find("1 frame sent, 2 skipped as unchanged"), std::string::npos) << r.err;
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[2].find("\tgrid\t0\tunchanged"), std::string::npos) << log[2];
}

TEST_F(show_sim, a_sequence_holds_each_step_and_sets_its_attributes_after_its_frame) {
    write_file(path("white.bin"), std::string(QUORL_FRAME_BYTES, '\xff'));
    write_file(path("steps.txt"), "# burn-in\n"
                                  "bars 0.4 REVERSE\n"
                                  "\n"
                                  "white.bin 0.3\n"
                                  "  grid ONLY_G  # last\n");
    quorl_run r =
        show({"--sequence", path("steps.txt"), "--interval", "0.2", "--log", path("log.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace,
              library_connection(whole_frames(1) + std::vector<std::string>{attribute_write(5)} +
                                 pulse_with(5) + frame_writes() + pulse_with(5) + frame_writes() +
                                 std::vector<std::string>{attribute_write(2)}));
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("\tbars\t960000\tok, attribute REVERSE"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("white.bin\t960000\tok"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("\tgrid\t960000\tok, attribute ONLY_G"), std::string::npos) << log[2];
    // Each step stays its own time from the start of its transfer; the last its interval.
    EXPECT_GE(log_millis(log[1]) - log_millis(log[0]), 400);
    EXPECT_GE(log_millis(log[2]) - log_millis(log[1]), 300);
    EXPECT_LT(log_millis(log[2]) - log_millis(log[0]), 5000);
}

TEST_F(show_sim, a_bad_sequence_line_is_named_before_anything_is_shown) {
    write_file(path("steps.txt"), "bars 1\n# fine so far\ngrid soon\n");
    quorl_run r = show({"--sequence", path("steps.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorl-show: " + path("steps.txt") +
                         ": line 3: soon is neither seconds nor an attribute name\n");
    EXPECT_EQ(r.trace, std::vector<std::string>{});
    // A step whose file cannot be read: its line, and the board untouched.
    write_file(path("steps.txt"), "bars 1\nmissing.png\n");
    r = show({"--sequence", path("steps.txt")});
    EXPECT_EQ(r.status, 1);
    // The file named from the sequence file's folder, joined as the platform joins paths.
    EXPECT_EQ(r.err.rfind("quorl-show: " + path("steps.txt") + ": line 2: " + work, 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
    EXPECT_EQ(r.trace, std::vector<std::string>{});
}

// A string literal's bytes, NUL bytes within it included.
template <size_t size> static std::string with_nul(const char (&text)[size]) {
    return std::string(text, size - 1);
}

TEST_F(show_sim, a_nul_byte_in_a_sequence_line_is_shown_in_the_message) {
    // A file "x" beside the sequence: a name cut at the NUL byte would be taken for it.
    write_file(path("x"), std::string(QUORL_FRAME_BYTES, '\x44'));
    const struct {
        std::string line;
        int status;
        std::string message;
    } cases[] = {
        {with_nul("bars 1 \0REVERSE\n"), 2,
         "line 1: \\0REVERSE is not an attribute name (NO_CHANGE ... NOT_DISPLAY)"},
        // Cut at the NUL byte, it would be taken for the attribute's name.
        {with_nul("bars 1 REVERSE\0x\n"), 2,
         "line 1: REVERSE\\0x is not an attribute name (NO_CHANGE ... NOT_DISPLAY)"},
        {with_nul("grid\nx\0.png 2\n"), 1,
         // Joined to the sequence file's folder as the platform joins paths.
         "line 2: " + work + (windows_program() ? "\\" : "/") +
             "x\\0.png: cannot be read (its name holds a NUL byte)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        write_file(path("steps.txt"), c.line);
        quorl_run r = show({"--sequence", path("steps.txt")});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "quorl-show: " + path("steps.txt") + ": " + c.message + "\n");
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}

TEST_F(show_sim, the_log_gets_a_line_per_step_appended) {
    write_file(path("log.txt"), "earlier\n");
    quorl_run r = show({"--log", path("log.txt"), "bars", "bars", "my photo"});
    EXPECT_EQ(r.status, 1); // "my photo" does not exist: nothing shown, nothing logged
    EXPECT_EQ(read_file(path("log.txt")), "earlier\n");
    r = show({"--log", path("log.txt"), "--quiet", "bars", "bars", "0,0,255"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "earlier");
    std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const char* rest[] = {"\tbars\t960000\tok", "\tbars\t0\tunchanged", "\t0,0,255\t960000\tok"};
    for (int k = 0; k < 3; ++k) {
        size_t tab = log[k + 1].find('\t');
        EXPECT_TRUE(std::regex_match(log[k + 1].substr(0, tab), time)) << log[k + 1];
        EXPECT_EQ(log[k + 1].substr(tab), rest[k]);
    }
}

TEST_F(show_sim, a_log_that_cannot_be_written_ends_the_run_after_its_step) {
    if (windows_program()) GTEST_SKIP() << "no /dev/full";
    quorl_run r = show({"--log", "/dev/full", "bars", "grey"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorl-show: /dev/full: the log cannot be written: " +
                         std::string(strerror(ENOSPC)) + "\n");
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
}

TEST_F(show_sim, the_attribute_is_set_once_the_first_frame_is_on_the_board) {
    quorl_run r = show({"--attribute", "ONLY_B", "bars", "grid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace,
              library_connection(whole_frames(1) + std::vector<std::string>{attribute_write(3)} +
                                 pulse_with(3) + frame_writes()));
    // The register and the write address, as the board keeps them on its first line.
    std::string registers = board_file("board.txt");
    EXPECT_EQ(registers.substr(0, registers.find('\n')), std::to_string(3 << 4) + " 960000");
}

TEST_F(show_sim, a_failed_transfer_names_the_source_and_closes_the_board) {
    const struct {
        const char* fault;
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> middle;
    } cases[] = {
        {"write0@3",
         {"bars", "grid"},
         "bars: 8192 of 960000 bytes sent: " + std::string(quorl_status_text(QUORL_ERROR_IO)),
         clear_pulse() + prefix_writes(8192) +
             std::vector<std::string>{"write0 0 4096 @8192 -> 0 fail"}},
        {"write0@237=100",
         {"bars", "grid"},
         "grid: 4196 of 960000 bytes sent: " + std::string(quorl_status_text(QUORL_ERROR_IO)),
         whole_frames(1) + clear_pulse() + prefix_writes(4096) +
             std::vector<std::string>{"write0 0 4096 @4096 -> 100 ok"}},
        {"write1@1",
         {"bars"},
         "bars: 0 of 960000 bytes sent: " + std::string(quorl_status_text(QUORL_ERROR_CLEAR)),
         {"write1 0 1 [02] -> 0 fail", control("00")}},
        {"write1@3",
         {"--attribute", "REVERSE", "bars", "grid"},
         "bars: attribute REVERSE not set: " + std::string(quorl_status_text(QUORL_ERROR_IO)),
         whole_frames(1) + std::vector<std::string>{"write1 0 1 [50] -> 0 fail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        quorl_run r = show(c.args, {{"QUORL_SIM_FAIL", c.fault}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorl-show: " + c.message + "\n");
        EXPECT_EQ(r.trace, library_connection(c.middle));
    }
}

TEST_F(show_sim, a_board_that_is_not_there_is_an_error_before_anything_is_sent) {
    quorl_run r = show({"--device", "1", "bars"});
    EXPECT_EQ(r.status, 1);
    // After whatever the bridge says of its own.
    EXPECT_NE(r.err.find("quorl-show: board 1 cannot be opened: " +
                         std::string(quorl_status_text(QUORL_ERROR_NO_DEVICE)) + "\n"),
              std::string::npos)
        << r.err;
    for (const std::string& line : r.trace) EXPECT_EQ(line.find("write"), std::string::npos);
    // No bridge at all: none where the loader looks, and the file named is not there.
    r = run_other_program(show_program(), work, {"bars"}, "",
                          {{"QUORL_BRIDGE_LIBRARY", "/nonexistent/libch341dll.so"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quorl-show: board 0 cannot be opened: " +
                              std::string(quorl_status_text(QUORL_ERROR_NO_LIBRARY)),
                          0),
              0u)
        << r.err;
}
