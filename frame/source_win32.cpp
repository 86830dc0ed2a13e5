// Picture files on Windows: standard input and files read in binary mode, files opened by
// their wide-character names.
#include "system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

FILE* system_stdin_binary() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

FILE* system_open_read(const std::string& path) {
    return _wfopen(std::filesystem::path(path).c_str(), L"rb");
}

bool system_plain_file_bytes(FILE* file, uint64_t* bytes) {
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    *bytes = uint64_t(status.st_size);
    return true;
}
