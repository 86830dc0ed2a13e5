// Prints what a long list costs quorl-show: its peak memory and the time until its first frame
// is on the simulated board, for lists of 10 and of 10,000 distinct pictures (or the counts on
// the command line). The pictures are small JPEG files told apart by a comment, all of the same
// pixels: each is checked before the board opens and decoded when its turn comes, and only the
// first frame is sent, so that the board's drawing of each frame does not drown the figures.
#include "codecs.h"
#include "harness.h"

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using std::chrono::steady_clock;

struct run_figures {
    long peak_kib = 0;
    double first_frame = -1, whole = 0; // seconds from the start
    int status = -1;
};

static double since(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// quorl-show over the sequence file `steps`, its board's state in `board`: the first frame
// is on the board once the board has drawn its picture.
static run_figures run_show(const std::string& steps, const std::string& board) {
    std::vector<std::string> env = {
        "LD_LIBRARY_PATH=" + std::filesystem::path(simboard_library()).parent_path().string(),
        "QUORL_SIM_DIR=" + board};
    for (char** at = environ; *at; ++at) {
        std::string entry = *at;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0 && entry.rfind("QUORL_SIM_", 0) != 0)
            env.push_back(entry);
    }
    std::vector<std::string> args = {QUORL_SHOW_EXE, "--quiet", "--sequence", steps};
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    for (std::string& entry : env) envp.push_back(&entry[0]);
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    run_figures figures;
    std::string screen = board + "/screen.png";
    steady_clock::time_point start = steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return figures;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        struct stat about;
        if (figures.first_frame < 0 && stat(screen.c_str(), &about) == 0)
            figures.first_frame = since(start);
        if (done == pid) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    figures.whole = since(start);
    figures.peak_kib = usage.ru_maxrss;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

int main(int argc, char** argv) {
    std::vector<unsigned> counts = {10, 10000};
    if (argc > 1) counts.clear();
    for (int k = 1; k < argc; ++k) counts.push_back(unsigned(strtoul(argv[k], nullptr, 10)));
    unsigned most = 0;
    for (unsigned count : counts) most = std::max(most, count);

    std::string work = workspace_make();
    std::vector<uint8_t> jpeg = jpeg_file(varied_picture(160, 120, 3, 1), jpeg_options{});
    for (unsigned k = 0; k < most; ++k) {
        // A comment segment after the start-of-image marker.
        std::string note = "step " + std::to_string(k);
        std::string file = "\xFF\xD8\xFF\xFE";
        file += char(0);
        file += char(note.size() + 2);
        file += note;
        file.append(jpeg.begin() + 2, jpeg.end());
        write_file(work + "/" + std::to_string(k) + ".jpg", file);
    }
    printf("quorl-show --sequence over distinct 160x120 JPEG files against the simulated board\n");
    printf("%8s %14s %20s %12s\n", "steps", "peak memory", "time to first frame", "whole run");
    bool ok = true;
    for (unsigned count : counts) {
        std::string steps, name = work + "/steps-" + std::to_string(count);
        for (unsigned k = 0; k < count; ++k) steps += std::to_string(k) + ".jpg\n";
        write_file(name + ".txt", steps);
        run_figures figures = run_show(name + ".txt", name + "-board");
        if (figures.status != 0) {
            fprintf(stderr, "show_steps_bench: quorl-show over %u steps ended with %d\n", count,
                    figures.status);
            ok = false;
            continue;
        }
        printf("%8u %10.1f MiB %18.3f s %10.2f s\n", count, figures.peak_kib / 1024.0,
               figures.first_frame, figures.whole);
    }
    workspace_remove(work);
    return ok ? 0 : 1;
}
