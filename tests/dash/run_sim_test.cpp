// quorl-dash run and render --watch as programs, against the simulated board: the first frame
// whole, then a clock's band alone with --partial (whole frames without), the stop signals'
// statuses, a board that fails, a layout edited under --watch.
#include "harness.h"
#include "run_trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* clock_layout = "fonts: {sans: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}\n"
                           "widgets:\n"
                           "  - {type: clock, x: 0, y: 0, width: 300, height: 40, "
                           "format: '%H:%M:%S', font: sans, size: 30}\n"
                           "  - {type: rect, x: 0, y: 200, width: 800, height: 100, "
                           "colour: '#203040'}\n";

double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

class dash_run_sim : public ::testing::Test {
  protected:
    std::string work;
    pid_t child = -1;
    void SetUp() override { work = workspace_make(); }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        workspace_remove(work);
    }
    std::string path(const std::string& name) const { return work + "/" + name; }
    // quorl-dash with `args`, its standard error into work/err, the simulated board's state and
    // trace in work/board and work/trace, and `env` beside them.
    void start(const std::vector<std::string>& args, const env_list& env = {}) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string library = fs::path(simboard_library()).parent_path().string();
            setenv("LD_LIBRARY_PATH", library.c_str(), 1);
            setenv("QUORL_SIM_DIR", path("board").c_str(), 1);
            setenv("QUORL_SIM_TRACE", path("trace").c_str(), 1);
            setenv("TZ", "UTC", 1);
            for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>(QUORL_DASH_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QUORL_DASH_EXE, argv.data());
            _exit(127);
        }
    }
    // Waits for the program to end on its own, up to `seconds`; its status, or -1.
    int finish(double seconds = 20) {
        double end = seconds_now() + seconds;
        int status = 0;
        while (seconds_now() < end) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }
    int stop(int signal_number) {
        kill(child, signal_number);
        return finish();
    }
    // Waits, up to a generous bound, until `done` holds.
    template <class F> bool wait_for(F done, double seconds = 20) {
        for (double end = seconds_now() + seconds; seconds_now() < end; usleep(20000))
            if (done()) return true;
        return done();
    }
    std::vector<size_t> frames_sent() const { return trace_frames(read_file(path("trace"))); }
};

} // namespace

TEST_F(dash_run_sim, the_first_frame_goes_whole_then_the_clocks_band_and_a_stop_ends_it) {
    write_file(path("clock.yaml"), clock_layout);
    struct {
        bool partial;
        int signal_number, status;
    } cases[] = {{true, SIGTERM, 143}, {false, SIGINT, 130}, {true, SIGHUP, 129}};
    for (const auto& c : cases) {
        fs::remove(path("trace"));
        std::vector<std::string> args = {"run", path("clock.yaml")};
        if (c.partial) args.push_back("--partial");
        start(args);
        // The clock changes each second: three frames within a few seconds.
        EXPECT_TRUE(wait_for([&] { return frames_sent().size() >= 3; }));
        EXPECT_EQ(stop(c.signal_number), c.status) << read_file(path("err"));
        std::vector<size_t> frames = frames_sent();
        ASSERT_GE(frames.size(), 3u);
        EXPECT_EQ(frames[0], 960000u);
        // The last may have been cut short by the stop, after its block.
        for (size_t k = 1; k < frames.size(); ++k) {
            bool last = k + 1 == frames.size();
            size_t most = c.partial ? 40u * 1600 : 960000u;
            EXPECT_GT(frames[k], 0u);
            EXPECT_LE(frames[k], most);
            if (!last && !c.partial) {
                EXPECT_EQ(frames[k], most);
            }
        }
        std::string err = read_file(path("err"));
        EXPECT_NE(err.find("frames sent"), std::string::npos) << err;
    }
}

TEST_F(dash_run_sim, an_alert_sets_its_attribute_alone_and_takes_it_back) {
    write_file(path("status.json"), "{\"fail\": 0}");
    write_file(path("rig.yaml"),
               std::string(clock_layout) +
                   "sources:\n"
                   "  rig: {file: status.json, interval: 200ms, fields: {fail: {json: /fail}}}\n"
                   "alerts: [{when: '{rig.fail} > 0', attribute: REVERSE}]\n"
                   "blank_when_idle: true\n");
    // No system bus here: the run says once that it takes the user as not idle.
    start({"run", path("rig.yaml"), "--partial"},
          {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path("no-bus")}});
    ASSERT_TRUE(wait_for([&] { return !frames_sent().empty(); })) << read_file(path("err"));
    write_file(path("status.json"), "{\"fail\": 2}");
    auto attributes = [&] { return trace_attributes(read_file(path("trace"))); };
    EXPECT_TRUE(wait_for([&] { return attributes() == std::vector<int>{5}; }))
        << read_file(path("trace"));
    write_file(path("status.json"), "{\"fail\": 0}");
    EXPECT_TRUE(wait_for([&] { return attributes() == std::vector<int>{5, 0}; }));
    EXPECT_EQ(stop(SIGTERM), 143);
    std::string err = read_file(path("err"));
    size_t idle = err.find("quorl-dash: blank_when_idle: ");
    ASSERT_NE(idle, std::string::npos) << err;
    EXPECT_NE(err.find("; not idle\n", idle), std::string::npos) << err;
    EXPECT_EQ(err.find("blank_when_idle", idle + 20), std::string::npos) << err; // once
}

TEST_F(dash_run_sim, a_board_that_fails_is_one_line_and_status_1) {
    write_file(path("clock.yaml"), clock_layout);
    struct {
        const char* fault;
        const char* line;
    } cases[] = {
        {"open", "quorl-dash: board 0 cannot be opened: "},
        {"write0@3", "quorl-dash: board 0: a frame: "},
    };
    for (const auto& c : cases) {
        start({"run", path("clock.yaml"), "--partial"}, {{"QUORL_SIM_FAIL", c.fault}});
        EXPECT_EQ(finish(), 1);
        // The failure's line last, once, with no summary after it (the system source may have
        // said what this machine lacks before).
        std::string err = read_file(path("err"));
        size_t at = err.find(c.line);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
        EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;
    }
    // A layout with errors: check's messages, 1, the board never opened.
    write_file(path("bad.yaml"), "widgets: [{type: dial}]\n");
    fs::remove(path("trace"));
    start({"run", path("bad.yaml")});
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(read_file(path("err")).find("bad.yaml:1:"), std::string::npos)
        << read_file(path("err"));
    EXPECT_TRUE(frames_sent().empty());
}

TEST_F(dash_run_sim, render_watch_writes_again_on_each_good_change) {
    write_file(path("view.yaml"), clock_layout);
    start(
        {"render", path("view.yaml"), path("out.bin"), "--at", "2027-01-05T12:34:56Z", "--watch"});
    auto written = [&] {
        std::string err = read_file(path("err"));
        size_t count = 0;
        for (size_t at = 0; (at = err.find(" written\n", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    ASSERT_TRUE(wait_for([&] { return written() >= 1; })) << read_file(path("err"));
    std::string first = read_file(path("out.bin"));
    EXPECT_EQ(first.size(), 960000u);
    // A broken file: its errors said, the last picture stays; then a good change is drawn.
    write_file(path("view.yaml"), "widgets: [{type: dial}]\n");
    EXPECT_TRUE(wait_for([&] {
        return read_file(path("err")).find("the last good layout stays") != std::string::npos;
    }));
    write_file(path("view.yaml"), std::string(clock_layout) + "background: '#406080'\n");
    EXPECT_TRUE(wait_for([&] { return written() >= 2; })) << read_file(path("err"));
    EXPECT_NE(read_file(path("out.bin")), first);
    EXPECT_EQ(stop(SIGINT), 130);
}

// A reload that leaves the sources as they were keeps the feed: a command is not run again
// before its time (nor a graph's history lost); one that changes them starts them again.
TEST_F(dash_run_sim, a_reload_keeps_the_sources_unless_they_changed) {
    auto layout = [&](const char* background, const char* interval) {
        return std::string(clock_layout) + "background: '" + background +
               "'\n"
               "sources:\n"
               "  count: {command: [sh, -c, 'echo run >> \"" +
               path("runs") + "\"; echo 1'], interval: " + interval +
               "}\n"
               "  more: {file: status.json}\n";
    };
    auto runs = [&] {
        std::string text = read_file(path("runs"));
        return std::count(text.begin(), text.end(), '\n');
    };
    write_file(path("status.json"), "1");
    write_file(path("view.yaml"), layout("#000000", "1h"));
    start({"run", path("view.yaml"), "--partial", "--watch"});
    ASSERT_TRUE(wait_for([&] { return runs() == 1 && !frames_sent().empty(); }))
        << read_file(path("err"));
    size_t frames = frames_sent().size();
    write_file(path("view.yaml"), layout("#406080", "1h"));
    ASSERT_TRUE(wait_for([&] { return frames_sent().size() > frames; })) << read_file(path("err"));
    // A feed started again would run the command at once: given two seconds, it does not.
    EXPECT_FALSE(wait_for([&] { return runs() > 1; }, 2));
    write_file(path("view.yaml"), layout("#406080", "2h"));
    EXPECT_TRUE(wait_for([&] { return runs() == 2; })) << read_file(path("err"));
    EXPECT_EQ(stop(SIGINT), 130);
}

// Whole frames for a layout that changes faster than the bus carries them: said at the start,
// with what --partial would ask.
TEST_F(dash_run_sim, whole_frames_that_cannot_keep_up_are_said) {
    write_file(path("fast.yaml"), "widgets:\n  - {type: clock, x: 0, y: 0, width: 300, height: 40, "
                                  "format: '%H:%M:%S', interval: 500ms}\n");
    start({"run", path("fast.yaml")});
    ASSERT_TRUE(wait_for([&] { return !frames_sent().empty(); })) << read_file(path("err"));
    EXPECT_EQ(stop(SIGINT), 130);
    EXPECT_EQ(read_file(path("err"))
                  .rfind("quorl-dash: without --partial every change is a whole "
                         "frame: this layout asks 189% of the bus and will "
                         "fall behind; with --partial, 13%\n",
                         0),
              0u)
        << read_file(path("err"));
}
