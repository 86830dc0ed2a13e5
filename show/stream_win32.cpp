#include "stream.h"

#include "stop.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>

void stream_binary_input() { _setmode(_fileno(stdin), _O_BINARY); }

long stream_read_some(int fd, uint8_t* into, size_t most) {
    // A console handler runs on a thread of its own: it cancels this read (stop.h).
    stop_reading(true);
    long got = _read(fd, into, static_cast<unsigned>(most));
    stop_reading(false);
    return got;
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)); }

bool stream_file_regular(FILE* file, uint64_t* bytes) {
    struct _stat64 about;
    if (_fstat64(_fileno(file), &about) != 0 || (about.st_mode & _S_IFMT) != _S_IFREG) return false;
    *bytes = uint64_t(about.st_size);
    return true;
}

FILE* stream_file_open(const std::string& path) {
    // By its wide-character name: the program's own names are in the system's code page.
    return _wfopen(std::filesystem::path(path).c_str(), L"rb");
}
