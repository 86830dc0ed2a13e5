// show_run in this process, through libquorl, against the simulated board: where a stop
// lands, what a loop that has nothing new to send does, and when attributes go. The board's
// trace and frame memory tell what reached it.
#include "run.h"
#include "show_trace.h"
#include "stop.h"

#include <quorl.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// A stop asked for while the board copies one given block of a frame: the first page that
// block reaches is made unreadable, and the fault of the board's copy asks for the stop, then
// lets the copy go on.
static uint8_t* guarded;
static size_t guarded_bytes;
static struct sigaction before_guard;

static void guard_lift() {
    if (!guarded) return;
    mprotect(guarded, guarded_bytes, PROT_READ | PROT_WRITE);
    guarded = nullptr;
    sigaction(SIGSEGV, &before_guard, nullptr);
}

static void on_fault(int, siginfo_t* info, void*) {
    uint8_t* at = static_cast<uint8_t*>(info->si_addr);
    bool ours = guarded && at >= guarded && at < guarded + guarded_bytes;
    // Any other fault is a real one: the handler before this one gets it as the copy retries.
    guard_lift();
    if (ours) stop_request(stop_by_interrupt);
}

// Guards `frame` from its block `block` (1-based) on; returns the block that reaches the
// guarded page first: `block` itself, unless pages are larger than blocks.
static size_t stop_in_block(const std::vector<uint8_t>& frame, size_t block) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(frame.data()) + (block - 1) * 4096;
    uintptr_t start = (from + page - 1) / page * page;
    EXPECT_LE(start + page, reinterpret_cast<uintptr_t>(frame.data() + frame.size()));
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &before_guard);
    guarded = reinterpret_cast<uint8_t*>(start);
    guarded_bytes = page;
    EXPECT_EQ(mprotect(guarded, guarded_bytes, PROT_NONE), 0);
    return (start - reinterpret_cast<uintptr_t>(frame.data())) / 4096 + 1;
}

// A stream that keeps what is written to it and asks for a stop once `stop_at` shows up; or
// one whose writes fail once it holds `fail_after` lines.
struct watched_stream {
    std::string text, stop_at;
    long fail_after = -1;
};

static ssize_t watched_write(void* cookie, const char* data, size_t size) {
    auto* stream = static_cast<watched_stream*>(cookie);
    if (stream->fail_after >= 0 &&
        std::count(stream->text.begin(), stream->text.end(), '\n') >= stream->fail_after) {
        errno = EIO;
        return -1;
    }
    stream->text.append(data, size);
    if (!stream->stop_at.empty() && stream->text.find(stream->stop_at) != std::string::npos)
        stop_request(stop_by_interrupt);
    return ssize_t(size);
}

static FILE* watched_open(watched_stream* stream) {
    FILE* file = fopencookie(stream, "w", {nullptr, watched_write, nullptr, nullptr});
    if (file) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

class show_run_test : public board_test {
  protected:
    void SetUp() override {
        board_test::SetUp();
        // The board reads them at every call, so they hold from the next open on.
        setenv("QUORL_SIM_DIR", (work + "/board").c_str(), 1);
        setenv("QUORL_SIM_TRACE", (work + "/trace").c_str(), 1);
        stop_clear();
        settings.err = err = tmpfile();
        settings.log = log = tmpfile();
        frames["a"] = std::vector<uint8_t>(QUORL_FRAME_BYTES, 1);
        frames["b"] = std::vector<uint8_t>(QUORL_FRAME_BYTES, 2);
    }
    void TearDown() override {
        guard_lift();
        fclose(err);
        fclose(log);
        stop_clear();
        unsetenv("QUORL_SIM_DIR");
        unsetenv("QUORL_SIM_TRACE");
        board_test::TearDown();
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
    int run_list(const std::vector<show_step>& steps, unsigned long passes) {
        return show_run(settings, list_source(steps, frames, passes));
    }
    // What the board traced since the last call.
    std::vector<std::string> trace() {
        std::vector<std::string> lines = lines_of(read_file(work + "/trace"));
        remove((work + "/trace").c_str());
        return lines;
    }
    show_settings settings;
    std::map<std::string, std::vector<uint8_t>> frames;
    FILE *err, *log;
};

TEST_F(show_run_test, a_stop_ends_the_frame_after_the_block_in_flight_then_closes) {
    size_t block = stop_in_block(frames["b"], 5);
    std::vector<show_step> steps = {step("a"), step("b"), step("a")};
    EXPECT_EQ(run_list(steps, 1), stop_by_interrupt);
    size_t sent = block * 4096;
    // The last "a" never starts.
    EXPECT_EQ(trace(), library_connection(whole_frames(1) + clear_pulse() + prefix_writes(sent)));
    EXPECT_EQ(frame(), bytes_of(frames["b"]).substr(0, sent) + bytes_of(frames["a"]).substr(sent));
    std::string summary = text_of(err);
    EXPECT_EQ(summary.rfind("quorl-show: 1 frame sent, 0 skipped as unchanged, " +
                                std::to_string(960000 + sent) +
                                " bytes of 1920000 in whole frames, ",
                            0),
              0u)
        << summary;
    std::string lines = text_of(log);
    EXPECT_NE(lines.find("\tb\t" + std::to_string(sent) + "\tinterrupted\n"), std::string::npos)
        << lines;
}

TEST_F(show_run_test, a_stop_once_the_frame_is_whole_is_too_late_to_matter_to_it) {
    // The stop comes as the finished frame's progress line is drawn, before its attribute.
    watched_stream progress;
    progress.stop_at = " 960000/960000 ";
    fclose(err);
    settings.err = err = watched_open(&progress);
    ASSERT_TRUE(err);
    settings.progress = true;
    settings.attribute = QUORL_REVERSE;
    EXPECT_EQ(run_list({step("a"), step("b")}, 1), stop_by_interrupt);
    // The frame counts as sent; its attribute and the next frame are not.
    EXPECT_EQ(trace(), library_connection(whole_frames(1)));
    EXPECT_EQ(frame(), bytes_of(frames["a"]));
    std::string lines = text_of(log);
    EXPECT_NE(lines.find("\ta\t960000\tok, attribute not set: interrupted\n"), std::string::npos)
        << lines;
    EXPECT_NE(progress.text.find("\nquorl-show: 1 frame sent, 0 skipped as unchanged, 960000 "),
              std::string::npos)
        << progress.text;
}

// A run of `steps` until stopped, through a count of the items it asks for: the stop comes
// once it has asked for `stop_after` of them and is quiet for a while, or at the latest after
// some seconds (a run that waits for ever would otherwise hang the test).
static unsigned run_endless(const show_settings& settings, const std::vector<show_step>& steps,
                            const std::map<std::string, std::vector<uint8_t>>& frames,
                            unsigned stop_after, int* status) {
    std::mutex lock;
    std::condition_variable asked;
    unsigned calls = 0;
    show_next endless = list_source(steps, frames, 0);
    show_next counted = [&](show_item* item, std::string* error) {
        std::lock_guard<std::mutex> hold(lock);
        ++calls;
        asked.notify_all();
        return endless(item, error);
    };
    std::thread stopper([&] {
        std::unique_lock<std::mutex> hold(lock);
        asked.wait_for(hold, std::chrono::seconds(20), [&] { return calls >= stop_after; });
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop_request(stop_by_terminate);
    });
    *status = show_run(settings, counted);
    stopper.join();
    return calls;
}

TEST_F(show_run_test, an_endless_loop_with_nothing_new_waits_instead_of_spinning) {
    // No time to wait, or too little to count: once the third step is handed out the run has
    // nothing left to do; a run that went on anyway would ask for a fourth before the stop.
    for (double seconds : {-1.0, 0.0, 0.001}) {
        SCOPED_TRACE(seconds);
        show_step only = step("a");
        only.seconds = seconds;
        rewind(log);
        int status = 0;
        EXPECT_EQ(run_endless(settings, {only}, frames, 3, &status), 3u);
        EXPECT_EQ(status, stop_by_terminate);
        EXPECT_EQ(trace(), library_connection(whole_frames(1)));
        // Once sent, once found unchanged, then one line for all that follows.
        std::vector<std::string> lines = lines_of(text_of(log));
        ASSERT_EQ(lines.size(), 3u) << text_of(log);
        EXPECT_NE(lines[0].find("\ta\t960000\tok"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("\ta\t0\tunchanged"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("\tpass 3\t0\tunchanged as pass 2 and every pass after it, "
                                "not logged"),
                  std::string::npos)
            << lines[2];
        stop_clear();
    }
}

TEST_F(show_run_test, a_pass_that_sets_attributes_is_not_idle) {
    // A blink: one frame, its attribute set and cleared, pass after pass.
    int status = 0;
    unsigned calls = run_endless(settings, {step("a", QUORL_REVERSE), step("a", QUORL_NO_CHANGE)},
                                 frames, 9, &status);
    EXPECT_EQ(status, stop_by_terminate);
    EXPECT_GE(calls, 9u);
    std::vector<std::string> lines = trace();
    EXPECT_GE(std::count(lines.begin(), lines.end(), attribute_write(QUORL_REVERSE)), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "write0 0 1536 @958464 -> 1536 ok"), 1);
}

TEST_F(show_run_test, passes_that_change_nothing_are_logged_once) {
    settings.interval = 0.001;
    EXPECT_EQ(run_list({step("a"), step("a")}, 4), 0);
    EXPECT_EQ(trace(), library_connection(whole_frames(1)));
    std::vector<std::string> lines = lines_of(text_of(log));
    // The first pass sent its frame; the second, all unchanged, is logged in full.
    ASSERT_EQ(lines.size(), 5u) << text_of(log);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(lines[k].find("\ta\t0\tunchanged"), std::string::npos) << lines[k];
    EXPECT_NE(lines[4].find("\tpass 3\t0\tunchanged as pass 2"), std::string::npos) << lines[4];
    // Every step is still counted.
    std::string summary = text_of(err);
    EXPECT_NE(summary.find("1 frame sent, 7 skipped as unchanged"), std::string::npos) << summary;
}

TEST_F(show_run_test, the_run_attribute_follows_the_first_frame_and_a_step_its_own) {
    settings.attribute = QUORL_ONLY_B;
    std::vector<show_step> steps = {step("a"), step("b", QUORL_REVERSE), step("a")};
    EXPECT_EQ(run_list(steps, 2), 0);
    // The second pass starts with "a" again, the frame already on the board: not sent.
    std::vector<std::string> only_b = {attribute_write(QUORL_ONLY_B)},
                             reverse = {attribute_write(QUORL_REVERSE)};
    EXPECT_EQ(trace(),
              library_connection(whole_frames(1) + only_b + pulse_with(QUORL_ONLY_B) +
                                 frame_writes() + reverse + pulse_with(QUORL_REVERSE) +
                                 frame_writes() + pulse_with(QUORL_REVERSE) + frame_writes() +
                                 reverse + pulse_with(QUORL_REVERSE) + frame_writes()));
    EXPECT_EQ(frame(), bytes_of(frames["a"]));
    // A step's own attribute on the first frame wins over the run's.
    EXPECT_EQ(run_list({step("a", QUORL_RGB2GRAY), step("b")}, 1), 0);
    EXPECT_EQ(trace(),
              library_connection(whole_frames(1) +
                                 std::vector<std::string>{attribute_write(QUORL_RGB2GRAY)} +
                                 pulse_with(QUORL_RGB2GRAY) + frame_writes()));
}

TEST_F(show_run_test, partial_frames_end_at_the_last_change_but_the_first_is_whole) {
    settings.partial = true;
    frames["b"] = frames["a"];
    frames["b"][9999] = 0;
    EXPECT_EQ(run_list({step("b"), step("a"), step("a"), step("b")}, 1), 0);
    EXPECT_EQ(trace(), library_connection(whole_frames(1) + clear_pulse() + prefix_writes(10000) +
                                          clear_pulse() + prefix_writes(10000)));
    // The rest of the board's memory is the first frame's.
    EXPECT_EQ(frame(), bytes_of(frames["b"]));
    std::string summary = text_of(err);
    EXPECT_NE(summary.find("3 frames sent, 1 skipped as unchanged, 980000 bytes of 3840000"),
              std::string::npos)
        << summary;
}

TEST_F(show_run_test, an_allocation_that_fails_ends_the_run_and_closes_the_board) {
    for (unsigned fails_at : {1u, 2u}) {
        SCOPED_TRACE(fails_at);
        rewind(err);
        unsigned calls = 0;
        std::vector<show_step> list = {step("a"), step("b")};
        show_next steps = list_source(list, frames, 1);
        show_next failing = [&](show_item* item, std::string* error) {
            if (++calls == fails_at) throw std::bad_alloc();
            return steps(item, error);
        };
        EXPECT_EQ(show_run(settings, failing), 1);
        EXPECT_EQ(trace(), library_connection(whole_frames(fails_at - 1)));
        EXPECT_EQ(text_of(err), "quorl-show: not enough memory\n");
    }
}

TEST_F(show_run_test, a_log_that_fails_ends_the_run_once_the_step_in_progress_is_done) {
    // A step's line is written once its frame is on the board and its attribute set.
    std::vector<std::string> first =
        whole_frames(1) + std::vector<std::string>{attribute_write(QUORL_REVERSE)};
    const struct {
        long lines;
        std::vector<std::string> middle;
    } cases[] = {
        {0, first},
        {1, first + pulse_with(QUORL_REVERSE) + frame_writes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        watched_stream lines;
        lines.fail_after = c.lines;
        fclose(log);
        settings.log = log = watched_open(&lines);
        ASSERT_TRUE(log);
        settings.log_name = "steps.log";
        rewind(err);
        EXPECT_EQ(run_list({step("a", QUORL_REVERSE), step("b"), step("a")}, 1), 1);
        EXPECT_EQ(trace(), library_connection(c.middle));
        EXPECT_EQ(text_of(err), "quorl-show: steps.log: the log cannot be written: " +
                                    std::string(strerror(EIO)) + "\n");
        EXPECT_EQ(std::count(lines.text.begin(), lines.text.end(), '\n'), c.lines);
    }
}
