// Picture files on Windows: standard input and files read in binary mode, files opened by
// their wide-character names.
#include "system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <filesystem>

FILE* system_open_stdin() {
    // A descriptor of its own, so that closing the file leaves standard input to the process.
    int copy = _dup(_fileno(stdin));
    if (copy < 0) return nullptr;
    _setmode(copy, _O_BINARY);
    struct _stat64 status;
    if (_fstat64(copy, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG)
        _lseeki64(copy, 0, SEEK_SET);
    FILE* file = _fdopen(copy, "rb");
    if (!file) _close(copy);
    return file;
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

// A file on a disk's volume and index, by its name or, for "-", the standard handle's.
static bool disk_identity(const std::string& path, DWORD standard,
                          BY_HANDLE_FILE_INFORMATION* info) {
    bool named = path != "-";
    HANDLE file = named ? CreateFileW(std::filesystem::path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                        : GetStdHandle(standard);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
    bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, info) &&
                 !(info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (named) CloseHandle(file);
    return known;
}

bool system_same_file(const std::string& input, const std::string& output) {
    BY_HANDLE_FILE_INFORMATION in, out;
    return disk_identity(input, STD_INPUT_HANDLE, &in) &&
           disk_identity(output, STD_OUTPUT_HANDLE, &out) &&
           in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
           in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}
