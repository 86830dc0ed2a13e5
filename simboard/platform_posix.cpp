#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/inotify.h>
#endif

const sim_file sim_no_file = -1;

static bool failed(std::string* why, int error) {
    *why = error == ELOOP ? "it is a symbolic link" : strerror(error);
    return false;
}

// Only a regular file: a FIFO or a device in its place would block or take the board's data.
static bool regular(int fd, std::string* why) {
    struct stat st;
    if (fstat(fd, &st) != 0) return failed(why, errno);
    if (S_ISREG(st.st_mode)) return true;
    *why = "it is not a regular file";
    return false;
}

bool sim_file_open(const std::string& path, sim_file* file, bool* created, std::string* why) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *created = false;
        int fd = open(path.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            *created = fd >= 0;
            // Made by someone else between the two calls: open theirs.
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) return failed(why, errno);
        if (!regular(fd, why)) {
            close(fd);
            return false;
        }
        *file = fd;
        return true;
    }
    return failed(why, EEXIST);
}

bool sim_file_create_new(const std::string& path, sim_file* file, bool* exists, std::string* why) {
    // O_EXCL with O_CREAT fails on any name that exists, a dangling link included.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    *exists = fd < 0 && errno == EEXIST;
    if (fd < 0) return failed(why, errno);
    *file = fd;
    return true;
}

void sim_file_close(sim_file file) {
    if (file >= 0) close(file);
}

bool sim_file_lock(sim_file file, bool* busy, std::string* why) {
    int r;
    do r = flock(file, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    *busy = r != 0 && errno == EWOULDBLOCK;
    return r == 0 || failed(why, errno);
}

bool sim_file_size(sim_file file, uint64_t* size, std::string* why) {
    struct stat st;
    if (fstat(file, &st) != 0) return failed(why, errno);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool sim_file_reserve(sim_file file, uint64_t size, std::string* why) {
    uint64_t now = 0;
    if (!sim_file_size(file, &now, why)) return false;
    if (now > size && !sim_file_truncate(file, size, why)) return false;
    // Also for a file of the full size: it may be sparse.
    int error = posix_fallocate(file, 0, static_cast<off_t>(size));
    return error == 0 || failed(why, error);
}

bool sim_file_truncate(sim_file file, uint64_t size, std::string* why) {
    return ftruncate(file, static_cast<off_t>(size)) == 0 || failed(why, errno);
}

bool sim_file_read_start(sim_file file, void* data, size_t size, size_t* got, std::string* why) {
    *got = 0;
    while (*got < size) {
        ssize_t r =
            pread(file, static_cast<char*>(data) + *got, size - *got, static_cast<off_t>(*got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return failed(why, errno);
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return true;
}

bool sim_file_write_at(sim_file file, uint64_t offset, const void* data, size_t size,
                       std::string* why) {
    for (size_t done = 0; done < size;) {
        ssize_t r = pwrite(file, static_cast<const char*>(data) + done, size - done,
                           static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return failed(why, errno);
        done += static_cast<size_t>(r);
    }
    return true;
}

bool sim_file_rename(const std::string& from, const std::string& to, std::string* why) {
    return rename(from.c_str(), to.c_str()) == 0 || failed(why, errno);
}

void sim_file_remove(const std::string& path) { unlink(path.c_str()); }

std::string sim_account_home() {
    struct passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

#ifdef __linux__
sim_watch sim_watch_start(const std::vector<std::string>& folders) {
    if (folders.empty()) return -1;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    // Not the writes within a file: a board's frame lands in frame.bin at every block.
    const uint32_t entries =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    for (const std::string& folder : folders) inotify_add_watch(fd, folder.c_str(), entries);
    return fd;
}

void sim_watch_wait(sim_watch watch, unsigned ms) {
    if (watch < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(ms)) <= 0) return;
    alignas(inotify_event) char events[4096];
    while (read(watch, events, sizeof events) > 0) {}
}

void sim_watch_end(sim_watch watch) {
    if (watch >= 0) close(watch);
}
#else
sim_watch sim_watch_start(const std::vector<std::string>&) { return -1; }
void sim_watch_wait(sim_watch, unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void sim_watch_end(sim_watch) {}
#endif
