/*
 * Takes a file's identity from stat and its text from plain reads. Both functions return false
 * with one message form, built from errno by a shared helper. Neither keeps anything between
 * calls, so a caller may use them in either order, and the file may change between the two.
 */
#include "source_file.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Reads errno, so it has to run right after the failed call, before close() can change it.
static std::string cannot(const std::string& path) {
    return "cannot read " + path + ": " + strerror(errno);
}

// On failure *identity is left as it was.
bool file_identify(const std::string& path, file_identity* identity, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = cannot(path);
        return false;
    }
    identity->known = true;
    identity->device = st.st_dev;
    identity->inode = st.st_ino;
    identity->size = st.st_size;
    identity->mtime_ns =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    long long age =
        static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec - identity->mtime_ns;
    identity->recent = age < file_recent_ns; // a time ahead of the clock too
    return true;
}

bool file_read_text(const std::string& path, size_t limit, std::string* text, std::string* error) {
    // Non-blocking: a FIFO in the file's place must not hold the dashboard.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = cannot(path);
        return false;
    }
    text->clear();
    char buffer[8192];
    // A limit of 10000 takes reads of at most 8192 and then 1808 bytes. A longer file is cut at
    // the limit and still returns true.
    while (text->size() < limit) {
        ssize_t got = read(fd, buffer, std::min(sizeof buffer, limit - text->size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN) {
            *error = cannot(path);
            close(fd);
            return false;
        }
        // The end of the file, or a FIFO with nothing to read now: what was gathered so far is the
        // text.
        if (got <= 0) break;
        text->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}
