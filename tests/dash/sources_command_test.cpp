// Commands run for real: bounded however they behave, nothing of ours left in them or after.
#include "source.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

command_result run(std::vector<std::string> argv, double timeout = 5, double grace = 1) {
    command_settings settings;
    settings.argv = std::move(argv);
    settings.timeout = timeout;
    settings.grace = grace;
    return command_run(settings);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void expect_no_child_left() {
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(dash_command, argv_is_passed_as_it_is_without_a_shell) {
    command_result result = run({"printf", "%s|%s\n", "one two", "$HOME *"});
    EXPECT_EQ(command_failure(result, 5), "");
    EXPECT_EQ(result.output, "one two|$HOME *\n");
    result = run({"/bin/sh", "-c", "echo $((1 + 2))"});
    EXPECT_EQ(result.output, "3\n");
    expect_no_child_left();
}

TEST(dash_command, a_failure_says_why) {
    struct row {
        std::vector<std::string> argv;
        const char* reason;
    } rows[] = {
        {{"sh", "-c", "echo partial; echo 'no such city' >&2; echo more >&2; exit 1"},
         "exited with status 1: no such city"},
        {{"sh", "-c", "exit 3"}, "exited with status 3"},
        {{"sh", "-c", "kill -USR1 $$"}, "ended by signal 10"},
        {{"quorl-no-such-program"}, "cannot run quorl-no-such-program: No such file or directory"},
    };
    for (const row& r : rows) EXPECT_EQ(command_failure(run(r.argv), 5), r.reason);
    expect_no_child_left();
}

TEST(dash_command, an_exit_status_the_system_took_is_a_failure_not_a_success) {
    auto before = signal(SIGCHLD, SIG_IGN);
    command_result result = run({"sh", "-c", "exit 4"});
    signal(SIGCHLD, before);
    EXPECT_EQ(command_failure(result, 5), "its exit status was lost: SIGCHLD is ignored");
}

TEST(dash_command, one_that_hangs_is_killed_at_its_timeout_with_what_it_started) {
    auto start = std::chrono::steady_clock::now();
    // A child of its own that holds the pipe too: the group goes, not just the shell.
    command_result result = run({"sh", "-c", "echo started; sleep 30 & sleep 30"}, 0.2, 0.2);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_EQ(command_failure(result, 0.2), "killed after its 0.2 s timeout");
    EXPECT_LT(seconds_since(start), 2);

    // One that ignores SIGTERM gets SIGKILL after the grace.
    start = std::chrono::steady_clock::now();
    result = run({"sh", "-c", "trap '' TERM; sleep 30"}, 0.2, 0.2);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_GE(seconds_since(start), 0.4);
    EXPECT_LT(seconds_since(start), 2);
    expect_no_child_left();
}

TEST(dash_command, what_it_leaves_running_ends_with_it) {
    auto start = std::chrono::steady_clock::now();
    // The sleep holds the pipes open: the run ends when the shell does, and takes it along.
    command_result result = run({"sh", "-c", "sleep 30 & echo $!"}, 5);
    EXPECT_EQ(command_failure(result, 5), "");
    EXPECT_LT(seconds_since(start), 2);
    pid_t left = atoi(result.output.c_str());
    ASSERT_GT(left, 0);
    // Killed: gone, or a zombie of whoever it was reparented to (not every container's init
    // reaps).
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.compare(line.rfind(')'), 3, ") Z") == 0;
        if (!gone) usleep(5000);
    }
    EXPECT_TRUE(gone);
    expect_no_child_left();
}

TEST(dash_command, a_flood_is_cut_at_64_KiB_and_read_to_its_end) {
    // Were the rest not read, yes would block on a full pipe until its timeout.
    command_result result = run({"sh", "-c", "yes 'a line' | head -c 3000000"}, 10);
    EXPECT_EQ(command_failure(result, 10), "");
    EXPECT_EQ(result.output.size(), command_output_limit);
    EXPECT_EQ(result.output_bytes, 3000000u);
    EXPECT_EQ(result.output.substr(0, 7), "a line\n");
    // No newline at all: the first line is what was kept.
    source_setup setup;
    setup.kind = source_command;
    setup.name = "flood";
    setup.argv = {"head -c 1000000 /dev/zero | tr '\\0' x"};
    setup.shell = true;
    source s;
    std::string error;
    ASSERT_TRUE(source_open(setup, &s, &error)) << error;
    std::vector<value> values = source_read(&s, 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].state, value_fresh);
    EXPECT_EQ(values[0].text, std::string(command_output_limit, 'x'));
}

TEST(dash_command, none_of_our_descriptors_reaches_it) {
    // Each of its descriptors past the standard three, with what it is; any that is not also
    // open the same way here (inherited from whoever started the tests) is one of ours. ls's
    // own, on the folder it lists, is in /proc.
    command_result result = run({"ls", "-l", "/proc/self/fd/"});
    ASSERT_EQ(command_failure(result, 5), "");
    std::istringstream lines(result.output);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue; // "total 0"
        int fd = atoi(line.c_str() + line.rfind(' ', arrow - 1) + 1);
        std::string target = line.substr(arrow + 4);
        ++seen;
        if (fd <= 2 || target.compare(0, 6, "/proc/") == 0) continue;
        char here[PATH_MAX] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t length = readlink(link.c_str(), here, sizeof here - 1);
        EXPECT_TRUE(length > 0 && target == here) << fd << " " << target;
    }
    EXPECT_GE(seen, 3);
    // Standard input is empty, not ours.
    EXPECT_EQ(run({"cat"}).output, "");
}

TEST(dash_command, a_source_fails_with_the_reason_and_keeps_its_last_figure) {
    std::string path = ::testing::TempDir() + "dash_command_" + std::to_string(getpid());
    std::ofstream(path) << "temp=17\n";
    source_setup setup;
    setup.kind = source_command;
    setup.name = "weather";
    setup.argv = {"cat", path};
    setup.fields = {{"temp", extract_regex, "temp=(\\d+)", -1}};
    source s;
    std::string error;
    ASSERT_TRUE(source_open(setup, &s, &error)) << error;
    value v = source_read(&s, 1)[0];
    EXPECT_EQ(v.name, "weather.temp");
    EXPECT_EQ(v.number, 17);
    remove(path.c_str());
    v = source_read(&s, 2)[0];
    EXPECT_EQ(v.state, value_failed);
    EXPECT_EQ(v.reason, "exited with status 1: cat: " + path + ": No such file or directory");
    EXPECT_EQ(v.number, 17);
    EXPECT_EQ(v.read_at, 1);
}

TEST(dash_command, a_stop_ends_it_within_its_grace_or_keeps_it_from_starting) {
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    std::string started = ::testing::TempDir() + "dash_command_started_" + std::to_string(getpid());
    remove(started.c_str());
    command_settings settings;
    settings.argv = {"sh", "-c", "trap '' TERM; touch \"$0\"; while :; do sleep 0.05; done",
                     started};
    settings.timeout = 100;
    settings.grace = 0.2;
    settings.stop_fd = line[0];
    // Another thread's stop once it runs: SIGTERM ignored, so SIGKILL after the grace.
    std::thread stopper([&] {
        for (int tries = 0; tries < 6000 && access(started.c_str(), F_OK) != 0; ++tries)
            usleep(5000);
        EXPECT_EQ(write(line[1], "x", 1), 1);
    });
    auto start = std::chrono::steady_clock::now();
    command_result result = command_run(settings);
    stopper.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(command_failure(result, 100), "stopped before it ended");
    EXPECT_LT(seconds_since(start), 30); // its timeout is 100 s
    // Once stopped, nothing more is started.
    result = command_run(settings);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.ran);
    expect_no_child_left();
    close(line[0]);
    close(line[1]);
    remove(started.c_str());
}

} // namespace
