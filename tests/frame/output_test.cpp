// Where quorl-frame's frames and pictures go, from outside: standard output, and nothing left
// behind by a failure or a signal (POSIX cases, skipped on Windows).
#include "running.h"

#include "pattern.h"

#include <string.h>

#include <algorithm>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using frame_output = frame_folder;

static std::string quoted(const std::string& path) { return "\"" + path + "\""; }

TEST_F(frame_output, standard_output) {
    std::vector<uint8_t> bars(frame_size(panel_size{}));
    std::string error;
    ASSERT_TRUE(pattern_make("bars", panel_size{}, bars.data(), &error)) << error;
    run_result frame = run_frame("pattern bars -", folder);
    EXPECT_EQ(frame.status, 0) << frame.err;
    EXPECT_TRUE(frame.out == std::string(bars.begin(), bars.end())) << frame.out.size() << " bytes";
    write_all(path("a.bin"), bars);
    run_result png = run_frame("decode " + quoted(path("a.bin")) + " -", folder);
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(decoded(std::vector<uint8_t>(png.out.begin(), png.out.end())).width, 800u);
    // No file named "-" where the program ran.
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_EQ(listing(), std::vector<std::string>({"a.bin"}));
}

#ifndef _WIN32

TEST_F(frame_output, signals_leave_no_temporary_file) {
    // 128 MB: the write takes long enough to be stopped in the middle.
    std::vector<uint8_t> old = numbered(5000, 9);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        write_all(path("big.bin"), old);
        int status = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Told the moment the temporary file is made, and stopped while it is written.
            int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
            spawned run =
                spawn_frame({"pattern", "1,2,3", "--size", "8192x8192", path("big.bin")}, folder);
            struct pollfd wait = {watch, POLLIN, 0};
            bool created = poll(&wait, 1, 60000) == 1;
            kill(run.pid, created ? signal_number : SIGKILL);
            close(watch);
            status = finish(run);
            ASSERT_TRUE(created);
            if (status != 0) break; // 0: it finished first
        }
        EXPECT_EQ(status, 128 + signal_number);
        EXPECT_EQ(listing(), std::vector<std::string>({"big.bin"}));
        EXPECT_EQ(read_all(path("big.bin")), old);
    }
}

TEST_F(frame_output, failed_writes_keep_the_old_file) {
    fs::create_directories(path("locked"));
    std::vector<uint8_t> old = numbered(5000, 3);
    write_all(path("a.bin"), old);
    write_all(path("locked/a.bin"), old);
    chmod(path("locked").c_str(), 0555);
    // Root writes into a read-only folder anyway: the program runs as nobody then.
    bool root = geteuid() == 0;
    if (root) chmod(folder.c_str(), 0755);
    struct bad {
        std::string target;
        spawn_options options;
        const char* mention;
    } cases[] = {
        {path("a.bin"), {4096, false}, "File too large"},
        {path("locked/a.bin"), {RLIM_INFINITY, root}, "Permission denied"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.mention);
        std::string err;
        int status = finish(spawn_frame({"pattern", "bars", c.target}, folder, c.options), &err);
        if (status == 126 || status == 127) {
            chmod(path("locked").c_str(), 0755);
            GTEST_SKIP() << "cannot run the program as nobody";
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.rfind("quorl-frame: " + c.target + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.mention), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(read_all(c.target), old);
    }
    EXPECT_EQ(listing(), std::vector<std::string>({"a.bin", "locked"}));
    EXPECT_EQ(fs::directory_iterator(path("locked"))->path().filename(), "a.bin");
    chmod(path("locked").c_str(), 0755);
}

#endif
