// Output files on Windows: written whole through a temporary file and MoveFileEx, or straight
// into a device or a pipe; Ctrl-C removes the temporary file.
#include "files.h"
#include "system.h"

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// The temporary file being written, for a signal to remove: a plain buffer, as a handler can
// read nothing else safely. Big enough for any path the system opens; a longer one fails first.
static char in_flight[32768];
static volatile sig_atomic_t have_in_flight = 0;

const char path_separators[] = "/\\:";

void system_stdout_binary() { _setmode(_fileno(stdout), _O_BINARY); }

zeroed_bytes system_zeroed(size_t size) {
    return zeroed_bytes(static_cast<uint8_t*>(calloc(size ? size : 1, 1)), {size});
}

void zeroed_release::operator()(uint8_t* bytes) const { free(bytes); }

void system_map_ahead(uint8_t*, size_t, size_t) {}

void system_quiet_thread() {}

static SRWLOCK in_flight_lock = SRWLOCK_INIT;

static std::string system_error(DWORD code) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string out = text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

static bool write_handle(HANDLE file, const uint8_t* data, size_t size, DWORD* failure) {
    while (size > 0) {
        DWORD chunk = DWORD(size < (size_t{8} << 20) ? size : size_t{8} << 20), wrote = 0;
        if (!WriteFile(file, data, chunk, &wrote, nullptr) || wrote == 0) {
            *failure = GetLastError();
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

// Ctrl-C, Ctrl-Break, a closed console: the temporary file goes, then the system ends the run.
static BOOL WINAPI on_console_event(DWORD) {
    AcquireSRWLockExclusive(&in_flight_lock);
    // Opened with FILE_SHARE_DELETE: it goes when the exit closes its handle.
    if (have_in_flight) DeleteFileA(in_flight);
    have_in_flight = 0;
    ReleaseSRWLockExclusive(&in_flight_lock);
    return FALSE;
}

void output_clean_up_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

static bool replace_whole(const std::string& path, const uint8_t* data, size_t size,
                          std::string* error) {
    std::string folder = folder_of(path), temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD failure = 0;
    AcquireSRWLockExclusive(&in_flight_lock);
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + temporary_name();
        if (temporary.size() >= sizeof in_flight) break;
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        failure = GetLastError();
        if (file == INVALID_HANDLE_VALUE && failure != ERROR_FILE_EXISTS) break;
    }
    if (file != INVALID_HANDLE_VALUE) {
        memcpy(in_flight, temporary.c_str(), temporary.size() + 1);
        have_in_flight = 1;
    }
    ReleaseSRWLockExclusive(&in_flight_lock);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": cannot be written in the folder " + (folder.empty() ? "." : folder) +
                 " (" + system_error(failure) + ")";
        return false;
    }
    bool wrote = write_handle(file, data, size, &failure);
    if (wrote && !FlushFileBuffers(file)) {
        wrote = false;
        failure = GetLastError();
    }
    CloseHandle(file);
    bool moved = wrote && MoveFileExA(temporary.c_str(), path.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (wrote && !moved) failure = GetLastError();
    AcquireSRWLockExclusive(&in_flight_lock);
    if (!moved) DeleteFileA(temporary.c_str());
    have_in_flight = 0;
    ReleaseSRWLockExclusive(&in_flight_lock);
    if (!moved)
        *error = path + (wrote ? ": cannot be replaced (" : ": cannot be written (") +
                 system_error(failure) + ")";
    return moved;
}

bool system_write_whole(const std::string& path, const uint8_t* data, size_t size,
                        std::string* error) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = path + ": is a folder, not a file";
        return false;
    }
    // NUL, CON, COM1, a named pipe: not a file on a disk, so written into as it is.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        if (GetFileType(file) != FILE_TYPE_DISK) {
            DWORD failure = 0;
            bool wrote = write_handle(file, data, size, &failure);
            CloseHandle(file);
            if (!wrote) *error = path + ": cannot be written (" + system_error(failure) + ")";
            return wrote;
        }
        CloseHandle(file);
    } else {
        // Only a missing file, or one held open by another program, is made or replaced; what
        // will not open otherwise may be a device (CON with no console) and stays as it is.
        DWORD failure = GetLastError();
        if (failure != ERROR_FILE_NOT_FOUND && failure != ERROR_PATH_NOT_FOUND &&
            failure != ERROR_SHARING_VIOLATION) {
            *error = path + ": cannot be opened (" + system_error(failure) + ")";
            return false;
        }
    }
    return replace_whole(path, data, size, error);
}
