// Output files: written whole or not at all, or straight into what is not a plain file.
#include "files.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

// Big enough for any path the system opens; a longer one fails before it is needed.
#ifdef _WIN32
constexpr size_t in_flight_bytes = 32768;
#else
constexpr size_t in_flight_bytes = PATH_MAX + 1;
#endif
// The temporary file being written, for a signal to remove: a plain buffer, as a handler can
// read nothing else safely.
static char in_flight[in_flight_bytes];
static volatile sig_atomic_t have_in_flight = 0;

static bool write_stdout(const uint8_t* data, size_t size, std::string* error) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    errno = 0;
    if (fwrite(data, 1, size, stdout) != size || fflush(stdout) != 0) {
        *error = std::string("standard output: cannot be written") +
                 (errno ? std::string(" (") + strerror(errno) + ")" : std::string());
        return false;
    }
    return true;
}

// The folder part of a path, with its last slash ("" for a bare name).
static std::string folder_of(const std::string& path) {
#ifdef _WIN32
    size_t at = path.find_last_of("/\\:");
#else
    size_t at = path.rfind('/');
#endif
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// Eight letters and digits, most likely free (an exclusive create settles it); the clock too,
// as some random_devices repeat themselves.
static std::string random_name() {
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

#ifdef _WIN32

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
        temporary = folder + random_name();
        if (temporary.size() >= in_flight_bytes) break;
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

bool file_write_whole(const std::string& path, const uint8_t* data, size_t size,
                      std::string* error) {
    if (path == "-") return write_stdout(data, size, error);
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

#else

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
        temporary = folder + random_name();
        if (temporary.size() >= in_flight_bytes) {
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

bool file_write_whole(const std::string& path, const uint8_t* data, size_t size,
                      std::string* error) {
    if (path == "-") return write_stdout(data, size, error);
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

#endif
