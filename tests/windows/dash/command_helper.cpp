// What the command tests run on Windows, as the POSIX ones run /bin/sh: command_helper MODE ...
//   args            each argument after MODE as CommandLineToArgvW gives it back, NUL-ended
//   flood BYTES     "a line\n" over and over, BYTES in all
//   hang [FILE]     "started", FILE made when named, then sleeps for ever
//   fail            a line out, two lines on stderr, exit status 3
//   stdin           what standard input holds
//   spawn hang|exit starts "hang" beside itself, prints its process id, then hangs or exits 0
//   write HANDLE    writes "leak" to a handle value given in hex (one of the parent's?)
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static void out(HANDLE handle, const std::string& text) {
    DWORD wrote = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

static std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    return result;
}

// Another of us, "hang", with our standard handles: it holds our pipes too.
static DWORD start_hanging_child() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        ExitProcess(9);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    HANDLE stdout_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE stderr_handle = GetStdHandle(STD_ERROR_HANDLE);
    std::string mode = count > 1 ? narrow(args[1]) : "";
    std::string arg = count > 2 ? narrow(args[2]) : "";
    if (mode == "args") {
        for (int i = 2; i < count; ++i) out(stdout_handle, narrow(args[i]) + '\0');
    } else if (mode == "flood") {
        std::string block;
        while (block.size() < 65536) block += "a line\n";
        for (size_t left = strtoull(arg.c_str(), nullptr, 10); left > 0;) {
            size_t part = left < block.size() ? left : block.size();
            out(stdout_handle, block.substr(0, part));
            left -= part;
        }
    } else if (mode == "hang") {
        out(stdout_handle, "started\n");
        if (!arg.empty())
            CloseHandle(CreateFileW(args[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        Sleep(INFINITE);
    } else if (mode == "fail") {
        out(stdout_handle, "partial\r\n");
        out(stderr_handle, "no such city\r\nmore\r\n");
        return 3;
    } else if (mode == "stdin") {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
               got > 0)
            out(stdout_handle, std::string(buffer, got));
    } else if (mode == "spawn") {
        out(stdout_handle, std::to_string(start_hanging_child()) + "\n");
        if (arg == "hang") Sleep(INFINITE);
    } else if (mode == "write") {
        HANDLE handle =
            reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoull(arg.c_str(), nullptr, 16)));
        DWORD wrote = 0;
        WriteFile(handle, "leak", 4, &wrote, nullptr);
    } else {
        out(stderr_handle, "unknown mode\n");
        return 2;
    }
    return 0;
}
