#include "running.h"

#include "harness.h"

#include <stdlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

std::string frame_program() {
    const char* named = getenv("QUORL_TEST_FRAME_PROGRAM");
    return named && *named ? named : QUORL_FRAME_EXE;
}

bool frame_is_windows_build() {
#ifdef _WIN32
    return true;
#else
    std::string path = frame_program();
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".exe") == 0;
#endif
}

run_result run_frame(const std::string& arguments, const fs::path& scratch) {
    fs::path out = scratch.parent_path() / (scratch.filename().string() + ".out");
    fs::path err = scratch.parent_path() / (scratch.filename().string() + ".err");
    std::string command = "\"" + frame_program() + "\" " + arguments + " >\"" + out.string() +
                          "\" 2>\"" + err.string() + "\"";
    // A program of another platform runs through its wrapper (wine, say), found on PATH.
    const char* wrapper = getenv("QUORL_TEST_WRAPPER");
    if (wrapper && *wrapper) command = std::string(wrapper) + " " + command;
#ifdef _WIN32
    // cmd.exe drops the outermost pair of quotes of a line that starts with one.
    command = "\"" + command + "\"";
#endif
    int status = system(command.c_str());
#ifndef _WIN32
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run_result result{status, "", ""};
    std::vector<uint8_t> o = read_all(out.string()), e = read_all(err.string());
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    // A Windows build ends its message lines in CR LF, as text there does; standard error holds
    // nothing else, so the expectations are the same for both.
    if (frame_is_windows_build())
        for (size_t at; (at = result.err.find("\r\n")) != std::string::npos;)
            result.err.erase(at, 1);
    fs::remove(out);
    fs::remove(err);
    return result;
}

#ifndef _WIN32
spawned spawn_frame(const std::vector<std::string>& arguments, const fs::path& scratch,
                    const spawn_options& options) {
    spawned run{-1, scratch.string() + ".out", scratch.string() + ".err"};
    std::vector<std::string> words = {QUORL_FRAME_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int out = open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int err = open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    run.pid = fork();
    if (run.pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        // Whatever runs the tests may ignore these; quorl-frame would then keep ignoring them.
        // SIGXFSZ as a shell leaves it: a file grown past the limit would end the run, unless
        // quorl-frame ignores it itself.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(signal_number, SIG_DFL);
        struct rlimit files = {options.file_limit, options.file_limit};
        if (options.file_limit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &files);
        struct rlimit memory = {options.memory_limit, options.memory_limit};
        if (options.memory_limit != RLIM_INFINITY) setrlimit(RLIMIT_AS, &memory);
        if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    close(err);
    return run;
}

int finish(const spawned& run, std::string* err) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    if (err) {
        std::vector<uint8_t> text = read_all(run.err.string());
        err->assign(text.begin(), text.end());
    }
    fs::remove(run.out);
    fs::remove(run.err);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
#endif
