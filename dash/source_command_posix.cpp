#include "source_command.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

// What is kept of standard error: its first line makes the reason.
static constexpr size_t error_limit = 4096;

static double monotonic_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Reads what is there now, at most `reads` times when not negative; false once the pipe is
// closed (and closes it).
static bool drain(int* fd, std::string* kept, size_t limit, size_t* total, int reads = -1) {
    char buffer[16384];
    for (; reads != 0; reads = reads > 0 ? reads - 1 : reads) {
        ssize_t got = read(*fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        if (got <= 0) {
            close(*fd);
            *fd = -1;
            return false;
        }
        size_t room = limit - std::min(limit, kept->size());
        kept->append(buffer, std::min(room, static_cast<size_t>(got)));
        if (total) *total += static_cast<size_t>(got);
    }
    return true;
}

static bool make_pipe(int ends[2], std::string* error) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    // Only our end waits for nothing: the child's stays blocking, as programs expect.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return true;
}

// Its own process group, so that a timeout ends what it started too; no signal blocked or
// ignored as ours may be; standard input empty. Our descriptors are all O_CLOEXEC.
static pid_t spawn(const std::vector<std::string>& argv, int out, int err, std::string* error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        *error = "cannot run " + argv[0] + ": " + strerror(failed);
        return -1;
    }
    return pid;
}

// Ends what is left of its process group and reaps it. Called while the child is unreaped
// (a zombie holds the group's id), so the signal cannot reach a group that took the id since.
static void end_group(pid_t pid, command_result* result) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result->exited = WIFEXITED(status);
    if (result->exited) result->status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Whether the stop descriptor is readable now.
static bool stop_asked(int stop_fd) {
    if (stop_fd < 0) return false;
    pollfd watched{stop_fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP));
}

command_result command_run(const command_settings& settings) {
    command_result result;
    if (settings.argv.empty()) {
        result.error = "no program to run";
        return result;
    }
    if (stop_asked(settings.stop_fd)) {
        result.stopped = true;
        return result;
    }
    int out[2], err[2];
    if (!make_pipe(out, &result.error)) return result;
    if (!make_pipe(err, &result.error)) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    pid_t pid = spawn(settings.argv, out[1], err[1], &result.error);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.ran = true;
    // Told when it exits, even while something it started keeps the pipes open; where the
    // kernel has no pidfd, a look every 20 ms.
    int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int out_fd = out[0], err_fd = err[0], stop_fd = settings.stop_fd;
    double deadline = monotonic_seconds() + settings.timeout;
    bool terminated = false, reaped = false;
    // SIGTERM to its group now, SIGKILL after the grace.
    auto terminate = [&](double now) {
        kill(-pid, SIGTERM);
        terminated = true;
        deadline = now + settings.grace;
    };
    while (!reaped) {
        // Exited, not reaped yet: whatever it left running goes with it.
        siginfo_t exited = {};
        int seen = waitid(P_PID, pid, &exited, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && exited.si_pid == pid) {
            end_group(pid, &result);
            reaped = true;
            break;
        }
        // Reaped by the system, SIGCHLD being ignored: its id may be another's now, so no
        // signal goes to it.
        if (seen != 0 && errno == ECHILD) {
            result.ran = false;
            result.error = "its exit status was lost: SIGCHLD is ignored";
            reaped = true;
            break;
        }
        double now = monotonic_seconds();
        if (now >= deadline) {
            if (terminated) {
                end_group(pid, &result);
                reaped = true;
                break;
            }
            result.timed_out = true;
            terminate(now);
        }
        pollfd watched[4];
        nfds_t count = 0;
        for (int fd : {out_fd, err_fd, exit_fd, stop_fd})
            if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
        int wait_ms = static_cast<int>(std::max(0.0, deadline - monotonic_seconds()) * 1000) + 1;
        if (exit_fd < 0) wait_ms = std::min(wait_ms, 20);
        if (poll(watched, count, wait_ms) < 0 && errno != EINTR) break;
        // A round's reads bounded: a flood faster than we read must not keep the timeout and
        // the stop from being looked at.
        if (out_fd >= 0)
            drain(&out_fd, &result.output, command_output_limit, &result.output_bytes, 64);
        if (err_fd >= 0) drain(&err_fd, &result.error_line, error_limit, nullptr, 64);
        // Watched no more once acted on: it stays readable.
        if (stop_asked(stop_fd)) {
            stop_fd = -1;
            result.stopped = true;
            if (!terminated) terminate(monotonic_seconds());
        }
    }
    if (!reaped) end_group(pid, &result); // poll itself failed: end it rather than leave it
    // What it wrote before it exited is in the pipes still; bounded, since something it left
    // running outside its group may write on for ever.
    if (out_fd >= 0) drain(&out_fd, &result.output, command_output_limit, &result.output_bytes, 64);
    if (err_fd >= 0) drain(&err_fd, &result.error_line, error_limit, nullptr, 64);
    for (int fd : {out_fd, err_fd, exit_fd})
        if (fd >= 0) close(fd);
    result.error_line = result.error_line.substr(0, result.error_line.find('\n'));
    return result;
}
