// The run over a stand-in board that records its calls: where a stop lands, what a loop that
// has nothing new to send does, and when attributes go.
#include "run.h"
#include "stop.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <thread>

static std::vector<std::string> calls;
static unsigned stop_at_block; // 1-based over the whole run; 0: never
static unsigned blocks_so_far;

static int fake_open(unsigned index, quorl_board** board) {
    calls.push_back("open " + std::to_string(index));
    *board = reinterpret_cast<quorl_board*>(&calls);
    return QUORL_OK;
}
static void fake_close(quorl_board*) { calls.push_back("close"); }
// As the library does: a block, then the callback, which may stop the frame before the next.
static int fake_write(quorl_board*, const void*, size_t bytes, size_t* sent,
                      quorl_progress_fn progress, void* user) {
    calls.push_back("write " + std::to_string(bytes));
    *sent = 0;
    while (*sent < bytes) {
        *sent += std::min<size_t>(4096, bytes - *sent);
        if (++blocks_so_far == stop_at_block) stop_request(stop_by_interrupt);
        if (progress(*sent, bytes, user) && *sent < bytes) {
            calls.push_back("stopped at " + std::to_string(*sent));
            return QUORL_ERROR_CANCELLED;
        }
    }
    return QUORL_OK;
}
static int fake_attribute(quorl_board*, int code) {
    calls.push_back("attribute " + std::to_string(code));
    return QUORL_OK;
}

class show_run_test : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        stop_at_block = blocks_so_far = 0;
        stop_clear();
        settings.err = err = tmpfile();
        settings.log = log = tmpfile();
        frames["a"] = std::vector<uint8_t>(QUORL_FRAME_BYTES, 1);
        frames["b"] = std::vector<uint8_t>(QUORL_FRAME_BYTES, 2);
    }
    void TearDown() override {
        fclose(err);
        fclose(log);
        stop_clear();
    }
    static std::string text_of(FILE* file) {
        std::string text(size_t(ftell(file)), '\0');
        rewind(file);
        text.resize(fread(&text[0], 1, text.size(), file));
        return text;
    }
    static show_step step(const char* source, int attribute = -1) {
        show_step s;
        s.source = source;
        s.attribute = attribute;
        return s;
    }
    int run(const std::vector<show_step>& steps, unsigned long passes) {
        return show_run({fake_open, fake_close, fake_write, fake_attribute}, settings,
                        list_source(steps, frames, passes));
    }
    show_settings settings;
    std::map<std::string, std::vector<uint8_t>> frames;
    FILE *err, *log;
};

TEST_F(show_run_test, a_stop_ends_the_frame_after_the_block_in_flight_then_closes) {
    stop_at_block = 235 + 5; // the fifth block of the second frame
    std::vector<show_step> steps = {step("a"), step("b"), step("a")};
    EXPECT_EQ(run(steps, 1), stop_by_interrupt);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "write 960000", "write 960000",
                                               "stopped at 20480", "close"}));
    std::string summary = text_of(err);
    EXPECT_EQ(summary.rfind("quorl-show: 1 frame sent, 0 skipped as unchanged, 980480 bytes of "
                            "1920000 in whole frames, ",
                            0),
              0u)
        << summary;
    std::string lines = text_of(log);
    EXPECT_NE(lines.find("\tb\t20480\tinterrupted\n"), std::string::npos) << lines;
}

TEST_F(show_run_test, a_stop_during_the_last_block_is_too_late_to_matter) {
    stop_at_block = 235;
    // The frame is whole; the run stops before the next one, and before its attribute.
    settings.attribute = QUORL_REVERSE;
    EXPECT_EQ(run({step("a"), step("b")}, 1), stop_by_interrupt);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "write 960000", "close"}));
    std::string lines = text_of(log);
    EXPECT_NE(lines.find("\ta\t960000\tok, attribute not set: interrupted\n"), std::string::npos)
        << lines;
}

TEST_F(show_run_test, an_endless_loop_with_nothing_new_waits_instead_of_spinning) {
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop_request(stop_by_terminate);
    });
    int status = run({step("a")}, 0);
    stopper.join();
    EXPECT_EQ(status, stop_by_terminate);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "write 960000", "close"}));
    // Once sent, once found unchanged; then nothing more can change.
    std::string lines = text_of(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
}

TEST_F(show_run_test, the_run_attribute_follows_the_first_frame_and_a_step_its_own) {
    settings.attribute = QUORL_ONLY_B;
    std::vector<show_step> steps = {step("a"), step("b", QUORL_REVERSE), step("a")};
    EXPECT_EQ(run(steps, 2), 0);
    // The second pass starts with "a" again, the frame already on the board: not sent.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "open 0", "write 960000", "attribute 3", "write 960000", "attribute 5",
                         "write 960000", "write 960000", "attribute 5", "write 960000", "close"}));
    // A step's own attribute on the first frame wins over the run's.
    calls.clear();
    EXPECT_EQ(run({step("a", QUORL_RGB2GRAY), step("b")}, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "write 960000", "attribute 4",
                                               "write 960000", "close"}));
}

TEST_F(show_run_test, partial_frames_end_at_the_last_change_but_the_first_is_whole) {
    settings.partial = true;
    frames["b"] = frames["a"];
    frames["b"][9999] = 0;
    EXPECT_EQ(run({step("b"), step("a"), step("a"), step("b")}, 1), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "write 960000", "write 10000",
                                               "write 10000", "close"}));
    std::string summary = text_of(err);
    EXPECT_NE(summary.find("3 frames sent, 1 skipped as unchanged, 980000 bytes of 3840000"),
              std::string::npos)
        << summary;
}
