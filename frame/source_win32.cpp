// Picture files on Windows: standard input and files read in binary mode, files opened by
// their wide-character names.
#include "system.h"

#include <fcntl.h>
#include <io.h>

#include <filesystem>

FILE* system_stdin_binary() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

FILE* system_open_read(const std::string& path) {
    return _wfopen(std::filesystem::path(path).c_str(), L"rb");
}
