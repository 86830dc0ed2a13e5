// Output files on POSIX systems: written whole through a temporary file and rename(), or
// straight into a device or a FIFO; SIGINT, SIGTERM and SIGHUP remove the temporary file.
#include "files.h"
#include "system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#ifdef __linux__
#include <sys/vfs.h>
#endif

// The temporary file being written, for a signal to remove: a plain buffer, as a handler can
// read nothing else safely. Big enough for any path the system opens; a longer one fails first.
static char in_flight[PATH_MAX + 1];
static volatile sig_atomic_t have_in_flight = 0;

const char path_separators[] = "/";

// Bytes go out as they are.
void system_stdout_binary() {}

static std::string failed(const std::string& path, const std::string& what, int code) {
    return path + ": " + what + " (" + strerror(code) + ")";
}

static bool write_fd(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t wrote = write(fd, data, size < (size_t{8} << 20) ? size : size_t{8} << 20);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        data += wrote;
        size -= size_t(wrote);
    }
    return true;
}

static void on_signal(int signal_number) {
    if (have_in_flight) unlink(in_flight);
    // The handler was reset to the default as it ran: this ends the run with the signal's status.
    raise(signal_number);
}

void output_clean_up_on_signals() {
    // A file grown past the size limit (ulimit -f) fails to grow, as a full disk does, rather
    // than ending the run: the write fails, the temporary file goes, the old one stays.
    signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction old;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Signals wait while the temporary file's name and its existence could disagree.
static void hold_signals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, signal_number);
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Where the system can map pages ahead without writing them (Linux 5.14 on), a frame's pages
// come as the thread that decodes asks for them; elsewhere all at once, as they are taken.
#ifdef MADV_POPULATE_WRITE
static std::atomic<bool> maps_ahead{false};
#endif

zeroed_bytes system_zeroed(size_t size) {
    size = size ? size : 1;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (bytes == MAP_FAILED) return zeroed_bytes(nullptr, {0});
#ifdef MADV_POPULATE_WRITE
    maps_ahead = madvise(bytes, 1, MADV_POPULATE_WRITE) == 0;
    if (maps_ahead) return zeroed_bytes(static_cast<uint8_t*>(bytes), {size});
#endif
#ifdef MAP_POPULATE
    munmap(bytes, size);
    bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags | MAP_POPULATE, -1, 0);
    if (bytes == MAP_FAILED) return zeroed_bytes(nullptr, {0});
#endif
    return zeroed_bytes(static_cast<uint8_t*>(bytes), {size});
}

void system_map_ahead(uint8_t* block, size_t from, size_t to) {
#ifdef MADV_POPULATE_WRITE
    if (!maps_ahead || from >= to) return;
    // Whole pages, the block's first on a page's start, as mmap gave it.
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    from -= from % page;
    madvise(block + from, to - from, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)from;
    (void)to;
#endif
}

void zeroed_release::operator()(uint8_t* bytes) const { munmap(bytes, size); }

void system_quiet_thread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

static void remove_temporary(const std::string& temporary) {
    hold_signals(true);
    unlink(temporary.c_str());
    have_in_flight = 0;
    hold_signals(false);
}

static bool write_into(const std::string& path, int flags, const uint8_t* data, size_t size,
                       std::string* error) {
    // A FIFO waits here for its reader, as it does for any writer.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        *error = failed(path, "cannot be opened", errno);
        return false;
    }
    bool wrote = write_fd(fd, data, size);
    int code = errno;
    if (close(fd) != 0 && wrote) {
        wrote = false;
        code = errno;
    }
    if (!wrote) *error = failed(path, "cannot be written", code);
    return wrote;
}

// The file a chain of symbolic links ends at (itself when it is none), which may not exist yet.
// `through_system` is set when the chain passes a link of the system's own (/proc/self/fd/1,
// so /dev/stdout), which names an open file rather than a path to replace.
static bool link_end(const std::string& path, std::string* end, bool* through_system,
                     std::string* error) {
    *end = path;
    *through_system = false;
    for (int hop = 0;; ++hop) {
        struct stat status;
        if (lstat(end->c_str(), &status) != 0) {
            if (errno == ENOENT) return true;
            *error = failed(path, "cannot be written", errno);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) return true;
        if (hop == 40) {
            *error = failed(path, "cannot be written", ELOOP);
            return false;
        }
        std::string folder = folder_of(*end);
#ifdef __linux__
        struct statfs system;
        if (statfs(folder.empty() ? "." : folder.c_str(), &system) == 0 &&
            system.f_type == 0x9fa0) { // procfs
            *through_system = true;
            return true;
        }
#endif
        std::string text(size_t(status.st_size > 0 ? status.st_size : 0) + PATH_MAX, '\0');
        ssize_t got = readlink(end->c_str(), &text[0], text.size());
        if (got < 0 || size_t(got) == text.size()) {
            *error = failed(path, "cannot be written", got < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        text.resize(size_t(got));
        *end = text[0] == '/' ? text : folder + text;
    }
}

static bool replace_whole(const std::string& path, const std::string& target, const uint8_t* data,
                          size_t size, const struct stat* old, std::string* error) {
    std::string folder = folder_of(target), temporary;
    int fd = -1, code = 0;
    hold_signals(true);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + temporary_name();
        if (temporary.size() >= sizeof in_flight) {
            code = ENAMETOOLONG;
            break;
        }
        // 0666 less the umask, as for any new file; never through a link planted at the name.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        code = errno;
        if (fd < 0 && code != EEXIST) break;
    }
    if (fd >= 0) {
        memcpy(in_flight, temporary.c_str(), temporary.size() + 1);
        have_in_flight = 1;
    }
    hold_signals(false);
    if (fd < 0) {
        *error = failed(path, "cannot be written in the folder " + (folder.empty() ? "." : folder),
                        code);
        return false;
    }
    // A replaced file keeps who may read it.
    if (old) fchmod(fd, old->st_mode & 0777);
    bool wrote = write_fd(fd, data, size) && fsync(fd) == 0;
    code = errno;
    if (close(fd) != 0 && wrote) {
        wrote = false;
        code = errno;
    }
    if (!wrote) {
        remove_temporary(temporary);
        *error = failed(path, "cannot be written", code);
        return false;
    }
    hold_signals(true);
    bool moved = rename(temporary.c_str(), target.c_str()) == 0;
    code = errno;
    if (!moved) unlink(temporary.c_str());
    have_in_flight = 0;
    hold_signals(false);
    if (!moved) *error = failed(path, "cannot be replaced", code);
    return moved;
}

bool system_write_whole(const std::string& path, const uint8_t* data, size_t size,
                        std::string* error) {
    if (path.empty() || path.back() == '/') {
        *error = path + ": names a folder, not a file";
        return false;
    }
    struct stat status;
    bool exists = stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        *error = failed(path, "cannot be written", errno);
        return false;
    }
    if (exists && S_ISDIR(status.st_mode)) {
        *error = path + ": is a folder, not a file";
        return false;
    }
    // A device, a FIFO: written into as it is; replacing it would make a plain file of it.
    if (exists && !S_ISREG(status.st_mode)) return write_into(path, 0, data, size, error);
    std::string target;
    bool through_system = false;
    if (!link_end(path, &target, &through_system, error)) return false;
    if (through_system) return write_into(path, O_CREAT | O_TRUNC, data, size, error);
    return replace_whole(path, target, data, size, exists ? &status : nullptr, error);
}
