#include "platform.h"

#include <windows.h>

#include <algorithm>

const sim_file sim_no_file = INVALID_HANDLE_VALUE;

static bool failed(std::string* why, DWORD error) {
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
    *why = n > 0 ? std::string(text, n) : "error " + std::to_string(error);
    return false;
}

// Others may read the files while the board is open, and replace the picture.
static const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A reparse point (a link) is opened as itself and refused; a folder is refused too.
static bool regular(HANDLE file, std::string* why) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return failed(why, GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *why = "it is a symbolic link";
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *why = "it is not a regular file";
        return false;
    }
    return true;
}

bool sim_file_open(const std::string& path, sim_file* file, bool* created, std::string* why) {
    *created = false;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(why, GetLastError());
    *created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!regular(h, why)) {
        CloseHandle(h);
        return false;
    }
    *file = h;
    return true;
}

bool sim_file_create_new(const std::string& path, sim_file* file, bool* exists, std::string* why) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD error = GetLastError();
    *exists =
        h == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
    if (h == INVALID_HANDLE_VALUE) return failed(why, error);
    *file = h;
    return true;
}

void sim_file_close(sim_file file) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool sim_file_lock(sim_file file, bool* busy, std::string* why) {
    OVERLAPPED at = {};
    BOOL ok = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    DWORD error = GetLastError();
    *busy = !ok && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING);
    return ok || failed(why, error);
}

bool sim_file_size(sim_file file, uint64_t* size, std::string* why) {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(file, &n)) return failed(why, GetLastError());
    *size = static_cast<uint64_t>(n.QuadPart);
    return true;
}

bool sim_file_truncate(sim_file file, uint64_t size, std::string* why) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return failed(why, GetLastError());
    return true;
}

bool sim_file_reserve(sim_file file, uint64_t size, std::string* why) {
    uint64_t now = 0;
    if (!sim_file_size(file, &now, why)) return false;
    if (now >= size) return now == size || sim_file_truncate(file, size, why);
    // Zeros written out, not a longer end of file: that may be left sparse (Wine's is), and a
    // full disk must fail here rather than in a write through the mapping.
    static const char zeros[65536] = {};
    for (uint64_t at = now; at < size;) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD part = static_cast<DWORD>(std::min<uint64_t>(size - at, sizeof zeros)), n = 0;
        if (!WriteFile(file, zeros, part, &n, &where)) return failed(why, GetLastError());
        at += n;
    }
    return true;
}

bool sim_file_read_start(sim_file file, void* data, size_t size, size_t* got, std::string* why) {
    *got = 0;
    while (*got < size) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(*got);
        DWORD n = 0;
        if (!ReadFile(file, static_cast<char*>(data) + *got, static_cast<DWORD>(size - *got), &n,
                      &at)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return failed(why, error);
        }
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool sim_file_write_at(sim_file file, uint64_t offset, const void* data, size_t size,
                       std::string* why) {
    for (size_t done = 0; done < size;) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD n = 0;
        if (!WriteFile(file, static_cast<const char*>(data) + done, static_cast<DWORD>(size - done),
                       &n, &at))
            return failed(why, GetLastError());
        done += n;
    }
    return true;
}

bool sim_file_rename(const std::string& from, const std::string& to, std::string* why) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ||
           failed(why, GetLastError());
}

void sim_file_remove(const std::string& path) { DeleteFileA(path.c_str()); }

// Windows keeps the state in %LOCALAPPDATA%; there is no other account record to ask.
std::string sim_account_home() { return ""; }

// No folder watch here: the wait reads the folders again after each short sleep.
sim_watch sim_watch_start(const std::vector<std::string>&) { return -1; }
void sim_watch_wait(sim_watch, unsigned ms) { Sleep(ms); }
void sim_watch_end(sim_watch) {}
