#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;
namespace fs = std::filesystem;

// The builds under test: the environment may name others (another platform's, say).
static std::string setting(const char* name, const char* built) {
    const char* value = getenv(name);
    return value && *value ? value : built;
}

std::string simboard_library() { return setting("QUORL_TEST_SIMBOARD", QUORL_SIMBOARD); }
std::string partial_library() { return setting("QUORL_TEST_PARTIAL", QUORL_PARTIAL); }
// Set only while run_other_program runs something else in quorl's place.
static std::string other_program;
static std::string program() {
    return other_program.empty() ? setting("QUORL_TEST_PROGRAM", QUORL_PROGRAM) : other_program;
}

bool windows_program() {
    std::string path = program();
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".exe") == 0;
}

std::string workspace_make() {
    std::string pattern = (fs::temp_directory_path() / "quorl-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
}

void workspace_remove(const std::string& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::string data = read_file(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Where a run finds what it runs: the program to start and the environment that points its
// loader at the bridge library.
struct run_layout {
    std::string program;
    env_list env;
};

// Puts the bridge library into the run folder `dir` as `place` says (the Windows mode knows
// only bridge_found and bridge_in_current_folder).
static run_layout lay_out(const fs::path& dir, const std::string& bridge, bridge_place place) {
    if (!windows_program()) {
        fs::create_directories(dir / "lib");
        fs::path folder = place == bridge_found || place == bridge_in_lib_folder ? dir / "lib"
                          : place == bridge_beside_program                       ? dir / "bin"
                                                                                 : dir;
        if (place == bridge_found || place == bridge_in_current_folder) {
            if (!bridge.empty()) fs::create_symlink(bridge, folder / "libch341dll.so");
            return {program(), {{"LD_LIBRARY_PATH", (dir / "lib").string()}}};
        }
        // A copy: $ORIGIN would follow a symlink back into the build tree.
        fs::create_directories(dir / "bin");
        fs::copy_file(program(), dir / "bin" / "quorl");
        if (!bridge.empty()) fs::copy_file(bridge, folder / "libch341dll.so");
        return {(dir / "bin" / "quorl").string(), {}};
    }
    // Windows looks beside the program, so each run has a copy of its own; the DLL goes in
    // under the name the board DLL was built with, the platform's name for this width.
    fs::create_directories(dir / "bin");
    fs::path copy = dir / "bin" / fs::path(program()).filename();
    fs::copy_file(program(), copy);
    fs::path folder = place == bridge_found ? dir / "bin" : dir;
    if (!bridge.empty()) fs::copy_file(bridge, folder / fs::path(simboard_library()).filename());
    // DLLs the program itself links (quorl.dll for quorl-show), ':'-separated.
    std::istringstream dlls(setting("QUORL_TEST_DLLS", ""));
    for (std::string dll; std::getline(dlls, dll, ':');)
        if (!dll.empty()) fs::copy_file(dll, dir / "bin" / fs::path(dll).filename());
    return {copy.string(), {}};
}

// Reads the child's standard output until it closes, `most` bytes have come, or the deadline
// passes; false only for the deadline.
static bool drain(int fd, std::string* out, size_t most, int seconds) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    char chunk[65536];
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = seconds * 1000L - ((now.tv_sec - start.tv_sec) * 1000L +
                                       (now.tv_nsec - start.tv_nsec) / 1000000L);
        if (left <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t got = read(fd, chunk, std::min(sizeof chunk, most - out->size()));
        if (got <= 0) return true;
        out->append(chunk, static_cast<size_t>(got));
        if (out->size() >= most) return true;
    }
}

quorl_run run_quorl(const std::string& work, const std::vector<std::string>& args,
                    const std::string& bridge, const env_list& env, bridge_place place,
                    size_t read_at_most) {
    // A folder of its own per run, holding only the chosen bridge library, is what the
    // loader is pointed at, so no other copy can be picked up by mistake.
    static std::atomic<int> runs;
    fs::path dir = fs::path(work) / ("run" + std::to_string(++runs));
    run_layout layout = lay_out(dir, bridge, place);
    std::string trace = (fs::path(work) / "trace").string();
    std::error_code ignored;
    fs::remove(trace, ignored);

    env_list all = layout.env;
    all.insert(all.end(), {{"QUORL_SIM_DIR", (fs::path(work) / "board").string()},
                           {"QUORL_SIM_TRACE", trace}});
    for (auto& setting : env) {
        bool known = false;
        for (auto& [name, value] : all)
            if (name == setting.first) value = setting.second, known = true;
        if (!known) all.push_back(setting);
    }
    std::vector<std::string> words;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The loader's search path is the run's alone: never the one the tests were started with.
        bool replaced = entry.compare(0, 16, "LD_LIBRARY_PATH=") == 0 ||
                        entry.compare(0, 21, "QUORL_BRIDGE_LIBRARY=") == 0;
        for (auto& [name, value] : all)
            replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) words.push_back(entry);
    }
    for (auto& [name, value] : all) words.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& w : words) envp.push_back(w.data());
    envp.push_back(nullptr);

    // A program of another platform runs through its wrapper (wine, say), found on PATH.
    std::vector<std::string> argv_words = {layout.program};
    const char* wrapper = getenv("QUORL_TEST_WRAPPER");
    if (wrapper && *wrapper) argv_words.insert(argv_words.begin(), wrapper);
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : argv_words) argv.push_back(w.data());
    argv.push_back(nullptr);

    quorl_run result;
    int out[2];
    if (pipe(out) != 0) abort();
    std::string err_path = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        result.err = "could not start " + argv_words[0];
        return result;
    }
    bool finished = drain(out[0], &result.out, read_at_most, 60);
    close(out[0]);
    // A reader that stopped early leaves the program running on: it still has to end by itself.
    int status = 0;
    for (int waited = 0; finished && waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 6000)
            finished = false;
        else
            usleep(10000);
    }
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (finished && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.err = read_file(err_path);
    result.trace = lines(read_file(trace));
    return result;
}

quorl_run run_other_program(const std::string& path, const std::string& work,
                            const std::vector<std::string>& args, const std::string& bridge,
                            const env_list& env) {
    other_program = path;
    quorl_run result = run_quorl(work, args, bridge, env);
    other_program.clear();
    return result;
}
