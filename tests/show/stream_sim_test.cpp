// Raw frames on standard input: whole frames or changed prefixes, nothing for an unchanged
// one, a short last frame refused, and a stop by signal that still closes the board.
#include "show_sim.h"

#include <stdio.h>

#include <algorithm>

// Three frames: the second differs in its first 10,000 bytes only, the third equals it.
static std::string three_frames() {
    std::string first(QUORL_FRAME_BYTES, '\x21'), second = first;
    std::fill(second.begin(), second.begin() + 10000, '\x42');
    return first + second + second;
}

TEST_F(show_sim, a_stream_sends_changed_frames_whole_or_up_to_their_last_change) {
    if (windows_program()) GTEST_SKIP() << "standard input through the shell";
    quorl_run r = show_input(three_frames(), {"-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(2)));
    EXPECT_NE(r.err.find("2 frames sent, 1 skipped as unchanged, 1920000 bytes of 2880000"),
              std::string::npos)
        << r.err;

    r = show_input(three_frames(), {"--partial", "--log", path("log.txt"), "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1) + clear_pulse() + prefix_writes(10000)));
    EXPECT_EQ(frame(), three_frames().substr(QUORL_FRAME_BYTES, QUORL_FRAME_BYTES));
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("\t-:1\t960000\tok"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("\t-:2\t10000\tok"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("\t-:3\t0\tunchanged"), std::string::npos) << log[2];
}

TEST_F(show_sim, a_short_last_frame_is_an_error_and_not_sent) {
    if (windows_program()) GTEST_SKIP() << "standard input through the shell";
    std::string frames = three_frames().substr(0, QUORL_FRAME_BYTES + 5000);
    quorl_run r = show_input(frames, {"-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorl-show: -: frame 2 ends after 5000 of 960000 bytes; not sent\n");
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
    // Nothing at all, or less than one frame: the board is not even opened.
    for (size_t size : {size_t{0}, size_t{1000}}) {
        r = show_input(frames.substr(0, size), {"-"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}

// Counts the data writes in the trace.
static size_t data_writes(const std::vector<std::string>& trace) {
    return size_t(std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
        return line.rfind("write0 ", 0) == 0;
    }));
}

TEST_F(show_sim, an_interrupt_while_waiting_for_a_frame_closes_the_board_and_says_so) {
    if (windows_program()) GTEST_SKIP() << "under Wine a signal does not reach the console handler";
    write_file(path("input"), three_frames().substr(0, QUORL_FRAME_BYTES));
    // The first frame, then the writer stays: quorl-show waits for the second.
    quorl_run r = show_in_shell("mkfifo \"$WORK/pipe\"; \"$0\" \"$@\" < \"$WORK/pipe\" & pid=$!;"
                                "exec 3> \"$WORK/pipe\"; cat \"$WORK/input\" >&3;"
                                "until grep -qs @958464 \"$QUORL_SIM_TRACE\"; do sleep 0.02; done;"
                                "sleep 0.2; kill -INT $pid; wait $pid",
                                {"--log", path("log.txt"), "-"});
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
    EXPECT_EQ(r.err.rfind("quorl-show: 1 frame sent, 0 skipped as unchanged, 960000 bytes", 0), 0u)
        << r.err;
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(show_sim, a_signal_mid_frame_stops_after_the_block_in_flight) {
    if (windows_program()) GTEST_SKIP() << "under Wine a signal does not reach the console handler";
    std::string frames;
    for (int k = 0; k < 20; ++k) frames += std::string(QUORL_FRAME_BYTES, char(k));
    write_file(path("input"), frames);
    // Held still while the trace is counted, the program then gets the signal as it resumes.
    for (const auto& [name, status] :
         {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}, {"HUP", 129}}) {
        SCOPED_TRACE(name);
        remove(path("log.txt").c_str());
        remove((work + "/board/screen.png").c_str());
        quorl_run r =
            show_in_shell("\"$0\" \"$@\" < \"$WORK/input\" & pid=$!;"
                          "until n=$(grep -c ^write0 \"$QUORL_SIM_TRACE\" 2>/dev/null); [ "
                          "\"${n:-0}\" -ge 300 ]; do"
                          " :; done;"
                          "kill -STOP $pid; grep -c ^write0 \"$QUORL_SIM_TRACE\" > \"$WORK/count\";"
                          "kill -" +
                              std::string(name) + " $pid; kill -CONT $pid; wait $pid",
                          {"--log", path("log.txt"), "-"});
        EXPECT_EQ(r.status, status) << r.err;
        size_t before = std::stoul(read_file(path("count")));
        EXPECT_GE(data_writes(r.trace), before);
        EXPECT_LE(data_writes(r.trace), before + 1);
        ASSERT_GE(r.trace.size(), 2u);
        EXPECT_EQ(r.trace[r.trace.size() - 2], "close 0");
        EXPECT_EQ(r.trace.back(), "unload");
        EXPECT_NE(r.err.find(" sent, 0 skipped as unchanged, "), std::string::npos) << r.err;
        // A line for every frame begun (235 writes a frame), the last one "interrupted" unless
        // the stop came between frames; the board drew what it holds as it was closed.
        size_t writes = data_writes(r.trace);
        std::vector<std::string> log = log_lines();
        ASSERT_EQ(log.size(), (writes + 234) / 235);
        EXPECT_NE(log.back().find(writes % 235 ? "\tinterrupted" : "\t960000\tok"),
                  std::string::npos)
            << log.back();
        EXPECT_FALSE(board_file("screen.png").empty());
    }
}

TEST_F(show_sim, a_signal_during_a_long_interval_ends_the_run_at_once) {
    if (windows_program()) GTEST_SKIP() << "under Wine a signal does not reach the console handler";
    quorl_run r = show_in_shell("\"$0\" \"$@\" & pid=$!;"
                                "until grep -qs @958464 \"$QUORL_SIM_TRACE\"; do sleep 0.02; done;"
                                "sleep 0.2; kill -TERM $pid; wait $pid",
                                {"--interval", "1000", "--forever", "bars", "grid"});
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
    EXPECT_EQ(r.err.rfind("quorl-show: 1 frame sent, 0 skipped", 0), 0u) << r.err;
}
