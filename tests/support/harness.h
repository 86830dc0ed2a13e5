// Runs the real quorl program against a bridge library of the test's choosing and
// collects what a user and the bridge would see: standard output, byte for byte,
// and the simulated board's trace of every call.
#ifndef QUORL_TEST_HARNESS_H
#define QUORL_TEST_HARNESS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct quorl_run {
    std::string out;                // standard output, exactly as written
    std::string err;                // standard error
    int status = -1;                // exit status; -1 when killed or timed out
    std::vector<std::string> trace; // the simulated board's trace, a line per call
};

using env_list = std::vector<std::pair<std::string, std::string>>;

// A fresh folder for one test, removed again by workspace_remove.
std::string workspace_make();
void workspace_remove(const std::string& dir);

// Where a run puts its bridge library: where the loader is meant to find it (on Linux, a
// folder on LD_LIBRARY_PATH), only in the folder the program runs in, where it must never be
// loaded from, or, on Linux with no LD_LIBRARY_PATH, beside the program or in ../lib from it,
// where the program's run path finds it.
enum bridge_place {
    bridge_found,
    bridge_in_current_folder,
    bridge_beside_program,
    bridge_in_lib_folder
};

// Runs quorl with `args` in a run folder of its own under `work`, with the bridge library file
// `bridge` ("" for none) placed as `place` says, the simulated board keeping its state in
// work/board and tracing to work/trace, plus `env`. Standard output is read up to
// `read_at_most` bytes, then closed, as a reader that quits early would. Every run has a hard
// time limit.
quorl_run run_quorl(const std::string& work, const std::vector<std::string>& args,
                    const std::string& bridge, const env_list& env = {},
                    bridge_place place = bridge_found, size_t read_at_most = SIZE_MAX);

// The same, for another program of this build (a probe of the bridge library, say).
quorl_run run_other_program(const std::string& path, const std::string& work,
                            const std::vector<std::string>& args, const std::string& bridge,
                            const env_list& env = {});

// The builds under test: those of this build tree, unless the environment names others.
// QUORL_TEST_PROGRAM is the program; a Windows one (quorl.exe) runs through the command in
// QUORL_TEST_WRAPPER (wine) and is copied into each run folder, the bridge DLL beside it.
// QUORL_TEST_SIMBOARD is the simulated board library and QUORL_TEST_PARTIAL one that lacks
// an entry; on Windows each is placed under the board DLL's file name, the platform's name.
// QUORL_TEST_DLLS lists further DLLs (':'-separated) that a Windows program needs beside it.
std::string simboard_library();
std::string partial_library();
// Whether the program under test is a Windows build.
bool windows_program();

// Whole files, as text or as bytes; a file that cannot be read reads as empty.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
std::vector<uint8_t> read_all(const std::string& path);
void write_all(const std::string& path, const std::vector<uint8_t>& bytes);

#endif
