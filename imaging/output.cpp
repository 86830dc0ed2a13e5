// Output files: written whole or not at all, or straight into what is not a plain file; the
// system's own part is in output_posix.cpp or output_win32.cpp.
#include "files.h"
#include "system.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <random>

static bool write_stdout(const uint8_t* data, size_t size, std::string* error) {
    system_stdout_binary();
    errno = 0;
    if (fwrite(data, 1, size, stdout) != size || fflush(stdout) != 0) {
        *error = std::string("standard output: cannot be written") +
                 (errno ? std::string(" (") + strerror(errno) + ")" : std::string());
        return false;
    }
    return true;
}

std::string folder_of(const std::string& path) {
    size_t at = path.find_last_of(path_separators);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// Eight letters and digits; the clock too, as some random_devices repeat themselves.
std::string temporary_name() {
    static std::mt19937_64 pick([] {
        std::random_device random;
        auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        return (uint64_t(random()) << 32 ^ random()) ^ uint64_t(now);
    }());
    const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".quorl-frame-";
    for (int i = 0; i < 8; ++i) name += letters[pick() % 36];
    return name;
}

bool file_write_whole(const std::string& path, const uint8_t* data, size_t size,
                      std::string* error) {
    if (path == "-") return write_stdout(data, size, error);
    return system_write_whole(path, data, size, error);
}
