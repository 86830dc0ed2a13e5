// The frame tool's tests: running the program under test, in a scratch folder (testing.h).
#ifndef QUORL_FRAME_RUNNING_H
#define QUORL_FRAME_RUNNING_H

#include "testing.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

// The program under test: this build's quorl-frame, or the one QUORL_TEST_FRAME_PROGRAM names;
// a Windows one (quorl-frame.exe) runs through the command in QUORL_TEST_WRAPPER (wine).
std::string frame_program();
// Whether that program is a Windows build (under Wine): cases that need POSIX files, such as
// FIFOs and symbolic links, skip there and say so, as SKIP_UNLESS_POSIX_PROGRAM() does.
bool frame_is_windows_build();
#define SKIP_UNLESS_POSIX_PROGRAM()                                                                \
    if (frame_is_windows_build()) GTEST_SKIP() << "POSIX only"

// A run of quorl-frame with these arguments: its exit status and what it wrote.
struct run_result {
    int status;
    std::string out, err;
};
run_result run_frame(const std::string& arguments, const fs::path& scratch);

#ifndef _WIN32
// This build's quorl-frame started directly, so that signals reach it and the test can shape its
// process: a limit on the size of the files it writes or on its address space, or run as nobody.
struct spawn_options {
    rlim_t file_limit = RLIM_INFINITY;
    bool as_nobody = false;
    rlim_t memory_limit = RLIM_INFINITY;
};
struct spawned {
    pid_t pid;
    fs::path out, err;
};
spawned spawn_frame(const std::vector<std::string>& arguments, const fs::path& scratch,
                    const spawn_options& options = {});
// The exit status, or 128 + the signal that ended it; what it wrote to standard error.
int finish(const spawned& run, std::string* err = nullptr);
#endif

#endif
