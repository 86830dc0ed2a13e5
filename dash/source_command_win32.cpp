// The command on Windows: started directly with its argv quoted for CommandLineToArgvW, in a job
// object that ends it and all it started, its output read from overlapped pipes while we wait
// on it, its timeout and the feed's stop together.
#include "source_command.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwctype>

// What is kept of standard error: its first line makes the reason.
static constexpr size_t error_limit = 4096;
// After it exits, the time its pipes get to say end of file once the job is ended.
static constexpr DWORD final_drain_ms = 2000;

static double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The system's text for an error, without its closing period and line end.
static std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
        message.resize(static_cast<size_t>(std::max(size, 0)));
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &message[0], size,
                                nullptr, nullptr);
    }
    LocalFree(text);
    while (!message.empty() && strchr(" .\r\n", message.back())) message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// False for text that is not UTF-8 or holds a NUL, which no command line can carry.
static bool widen(const std::string& text, std::wstring* out) {
    out->clear();
    if (text.empty()) return true;
    if (text.find('\0') != std::string::npos) return false;
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return false;
    out->resize(static_cast<size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &(*out)[0], size);
    return true;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it has a blank
// or a quote or is empty; backslashes doubled only before a quote, the closing one included.
static void append_quoted(const std::wstring& arg, std::wstring* line) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(arg);
        return;
    }
    line->push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(2 * backslashes, L'\\');
    line->push_back(L'"');
}

static bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static bool has_extension(const std::wstring& name) {
    size_t dot = name.rfind(L'.');
    return dot != std::wstring::npos && name.find_first_of(L"\\/", dot) == std::wstring::npos;
}

static bool is_batch(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension == L".bat" || extension == L".cmd";
}

// The program's file: a name with a folder in it as it is, or with ".exe" added when it has no
// extension; a bare name looked up on PATH alone, as POSIX does, never in the current folder
// or ours as CreateProcess would.
static bool find_program(const std::wstring& name, std::wstring* path) {
    auto try_file = [&](const std::wstring& candidate) {
        if (is_file(candidate))
            *path = candidate;
        else if (!has_extension(candidate) && is_file(candidate + L".exe"))
            *path = candidate + L".exe";
        else
            return false;
        return true;
    };
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return try_file(name);
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring folders(size, L'\0');
    folders.resize(GetEnvironmentVariableW(L"PATH", &folders[0], size));
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = std::min(folders.find(L';', start), folders.size());
        std::wstring folder = folders.substr(start, end - start);
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
        if (try_file(folder + name)) return true;
    }
    return false;
}

// What runs: the program's file and the whole command line. The shell form the sources make,
// /bin/sh -c LINE, runs LINE with the system's cmd.exe, which reads its line by rules of its own:
// /s takes what is inside the outer quotes as it is. A batch file runs only that way, since
// CreateProcess would hand its arguments to cmd.exe unquoted for it.
static bool command_line(const std::vector<std::string>& argv, std::wstring* program,
                         std::wstring* line, std::string* error) {
    std::vector<std::wstring> wide(argv.size());
    for (size_t i = 0; i < argv.size(); ++i)
        if (!widen(argv[i], &wide[i])) {
            *error = "cannot run " + argv[0] + ": an argument is not UTF-8 text without NUL";
            return false;
        }
    if (argv.size() == 3 && argv[0] == "/bin/sh" && argv[1] == "-c") {
        wchar_t system[MAX_PATH];
        UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            *error = "cannot run cmd.exe: " + system_message(GetLastError());
            return false;
        }
        *program = std::wstring(system, length) + L"\\cmd.exe";
        *line = L"cmd.exe /d /s /c \"" + wide[2] + L"\"";
        return true;
    }
    if (wide[0].find(L'"') != std::wstring::npos || !find_program(wide[0], program)) {
        *error = "cannot run " + argv[0] + ": No such file or directory";
        return false;
    }
    if (is_batch(*program)) {
        *error = "cannot run " + argv[0] + ": a batch file runs only with shell: true";
        return false;
    }
    // The program's own name takes no escapes, only quotes around blanks.
    bool blank = wide[0].empty() || wide[0].find_first_of(L" \t") != std::wstring::npos;
    *line = blank ? L"\"" + wide[0] + L"\"" : wide[0];
    for (size_t i = 1; i < wide.size(); ++i) {
        line->push_back(L' ');
        append_quoted(wide[i], line);
    }
    return true;
}

namespace {
// Our end of one of its output pipes, read with one overlapped read at a time.
struct pipe_reader {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    bool pending = false;
    char buffer[16384];
    std::string* kept = nullptr;
    size_t limit = 0;
    size_t* total = nullptr;
};
} // namespace

static void reader_close(pipe_reader* r) {
    if (r->handle == INVALID_HANDLE_VALUE) return;
    if (r->pending) {
        DWORD got = 0;
        CancelIoEx(r->handle, &r->overlapped);
        GetOverlappedResult(r->handle, &r->overlapped, &got, TRUE);
        r->pending = false;
    }
    CloseHandle(r->handle);
    r->handle = INVALID_HANDLE_VALUE;
}

static void reader_start(pipe_reader* r) {
    if (ReadFile(r->handle, r->buffer, sizeof r->buffer, nullptr, &r->overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        r->pending = true;
    else
        reader_close(r); // its end of file: every writer is gone
}

// Takes a read that has completed and starts the next; false while the read is under way.
static bool reader_take(pipe_reader* r) {
    if (!r->pending) return false;
    DWORD got = 0;
    if (!GetOverlappedResult(r->handle, &r->overlapped, &got, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
        r->pending = false;
        reader_close(r);
        return true;
    }
    r->pending = false;
    size_t room = r->limit - std::min(r->limit, r->kept->size());
    r->kept->append(r->buffer, std::min(room, static_cast<size_t>(got)));
    if (r->total) *r->total += got;
    reader_start(r);
    return true;
}

// What both pipes hold now, a bounded number of reads, so that a flood cannot keep us from its
// timeout.
static void drain(pipe_reader* out, pipe_reader* err) {
    for (int i = 0; i < 16 && (reader_take(out) | reader_take(err)); ++i) {}
}

// An inbound pipe: our end overlapped and not inheritable, its end blocking and inheritable (the
// handle list keeps it from any process but this command). Named, since anonymous pipes cannot
// be read overlapped; the name is ours alone (first instance, no remote clients).
static bool make_pipe(pipe_reader* r, HANDLE* child_end, std::string* error) {
    static volatile LONG count = 0;
    std::wstring name = L"\\\\.\\pipe\\quorl-dash-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(InterlockedIncrement(&count)) + L"-" +
                        std::to_wstring(GetTickCount64());
    r->handle = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        sizeof r->buffer, 0, nullptr);
    if (r->handle == INVALID_HANDLE_VALUE) {
        *error = "cannot make a pipe: " + system_message(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    *child_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    if (*child_end == INVALID_HANDLE_VALUE) {
        *error = "cannot make a pipe: " + system_message(GetLastError());
        reader_close(r);
        return false;
    }
    r->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!r->overlapped.hEvent) {
        *error = "cannot make a pipe: " + system_message(GetLastError());
        CloseHandle(*child_end);
        reader_close(r);
        return false;
    }
    return true;
}

// A job that ends every process in it when it is ended or closed, and lets none crash into a
// dialog that waits for a click.
static HANDLE make_job(std::string* error) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        *error = "cannot make a job object: " + system_message(GetLastError());
        if (job) CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Started suspended, put in the job, then let go, so that nothing it starts is outside it. Only
// the three handles given reach it.
static HANDLE spawn(const std::wstring& program, std::wstring line, HANDLE job, HANDLE handles[3],
                    const std::string& name, std::string* error) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   3 * sizeof(HANDLE), nullptr, nullptr)) {
        *error = "cannot run " + name + ": " + system_message(GetLastError());
        return nullptr;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    BOOL made = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                   EXTENDED_STARTUPINFO_PRESENT,
                               nullptr, nullptr, &startup.StartupInfo, &process);
    DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!made) {
        *error = "cannot run " + name + ": " + system_message(failure);
        return nullptr;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        *error = "cannot run " + name + " in a job object: " + system_message(GetLastError());
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return nullptr;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The stop travels as an event handle in stop_fd (HandleToLong: a kernel handle's value fits in
// 32 bits in both widths).
static HANDLE stop_event(int stop_fd) { return stop_fd == -1 ? nullptr : LongToHandle(stop_fd); }

static bool stop_asked(HANDLE stop) {
    return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

command_result command_run(const command_settings& settings) {
    command_result result;
    if (settings.argv.empty()) {
        result.error = "no program to run";
        return result;
    }
    HANDLE stop = stop_event(settings.stop_fd);
    if (stop_asked(stop)) {
        result.stopped = true;
        return result;
    }
    std::wstring program, line;
    if (!command_line(settings.argv, &program, &line, &result.error)) return result;

    pipe_reader out, err;
    out.kept = &result.output;
    out.limit = command_output_limit;
    out.total = &result.output_bytes;
    err.kept = &result.error_line;
    err.limit = error_limit;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE child[3] = {CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr),
                       INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HANDLE job = nullptr, process = nullptr;
    if (child[0] == INVALID_HANDLE_VALUE)
        result.error = "cannot open NUL: " + system_message(GetLastError());
    else if (make_pipe(&out, &child[1], &result.error) &&
             make_pipe(&err, &child[2], &result.error) && (job = make_job(&result.error)))
        process = spawn(program, line, job, child, settings.argv[0], &result.error);
    for (HANDLE h : child)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    if (process) {
        result.ran = true;
        reader_start(&out);
        reader_start(&err);
        double deadline = monotonic_seconds() + settings.timeout;
        bool ending = false; // the job ended: waiting for the process to be gone
        for (;;) {
            HANDLE waited[4];
            DWORD count = 0;
            waited[count++] = process;
            if (stop && !ending) waited[count++] = stop;
            for (pipe_reader* r : {&out, &err})
                if (r->pending) waited[count++] = r->overlapped.hEvent;
            double left = ending ? 1e9 : deadline - monotonic_seconds();
            DWORD wait_ms = left <= 0 ? 0 : static_cast<DWORD>(std::min(left * 1000 + 1, 1e9));
            DWORD woke = WaitForMultipleObjects(count, waited, FALSE, ending ? INFINITE : wait_ms);
            drain(&out, &err);
            if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
            if (woke == WAIT_FAILED) {
                TerminateJobObject(job, 1);
                ending = true;
            } else if (!ending && stop_asked(stop)) {
                result.stopped = true;
                TerminateJobObject(job, 1);
                ending = true;
            } else if (!ending && monotonic_seconds() >= deadline) {
                result.timed_out = true;
                TerminateJobObject(job, 1);
                ending = true;
            }
        }
        DWORD code = 0;
        if (!ending && GetExitCodeProcess(process, &code)) {
            result.exited = true;
            result.status = static_cast<int>(code);
        }
        // What it left running goes with it, so that the pipes close; what it wrote before is
        // read to their end, bounded in case a writer lingers.
        TerminateJobObject(job, 1);
        double until = monotonic_seconds() + final_drain_ms / 1000.0;
        for (int reads = 0; reads < 128 && (out.pending || err.pending); ++reads) {
            HANDLE waited[2];
            DWORD count = 0;
            for (pipe_reader* r : {&out, &err})
                if (r->pending) waited[count++] = r->overlapped.hEvent;
            double left = until - monotonic_seconds();
            if (left <= 0) break;
            WaitForMultipleObjects(count, waited, FALSE, static_cast<DWORD>(left * 1000) + 1);
            drain(&out, &err);
        }
        CloseHandle(process);
    }
    for (pipe_reader* r : {&out, &err}) {
        reader_close(r);
        if (r->overlapped.hEvent) CloseHandle(r->overlapped.hEvent);
    }
    if (job) CloseHandle(job);
    std::string& first = result.error_line;
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return result;
}
