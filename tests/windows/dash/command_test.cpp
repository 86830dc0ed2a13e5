// Commands run for real on Windows (under Wine in the suite): command_helper.exe, beside this
// program, plays the commands. dash_command_tests CASE runs one case; --list names them.
#include "feed.h"
#include "feed_platform.h"
#include "source.h"

#include "check.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// This program's folder, where the helper is, in UTF-8 with a closing backslash.
std::string here() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    int size = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

const std::string helper = here() + "command_helper.exe";

command_result run(std::vector<std::string> argv, double timeout = 30, int stop_fd = -1) {
    return command_run(command_settings{std::move(argv), timeout, 1, stop_fd});
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

source_setup command_source(const std::string& name, const std::vector<std::string>& argv) {
    source_setup setup;
    setup.kind = source_command;
    setup.name = name;
    setup.argv = argv;
    return setup;
}

// Whether the process is gone (or goes within a few seconds, its end being under way).
bool process_gone(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits (bounded) for the helper's "hang FILE" to have made FILE.
bool wait_for(const std::string& path) {
    for (int tries = 0; tries < 3000 && !exists(path); ++tries) Sleep(10);
    return exists(path);
}

// What the helper got as its arguments is what was given: blanks, quotes, backslashes before a
// quote or at the end, nothing the C runtime or cmd would expand, and text beyond ASCII; the
// program's own path with a blank in it too.
void argv_round_trip() {
    std::vector<std::string> awkward = {"plain",
                                        "two words",
                                        "",
                                        "quote\"inside",
                                        "\"",
                                        "trailing\\",
                                        "C:\\Program Files\\",
                                        "\\\\ \\\\",
                                        "trailing space\\ ",
                                        "\\\\server\\share\\",
                                        "back\\\\\"slash",
                                        "a\\\\b",
                                        "\\",
                                        "tab\there",
                                        "new\nline",
                                        "%PATH% & | < > ^ *?",
                                        "ünïcødé €",
                                        "-x=\"1 2\""};
    std::string expected;
    for (const std::string& arg : awkward) expected += arg + '\0';
    CreateDirectoryA("with blank", nullptr);
    std::string copy = "with blank\\helper copy.exe";
    CHECK(CopyFileA(helper.c_str(), copy.c_str(), FALSE));
    for (const std::string& program : {helper, copy}) {
        std::vector<std::string> argv = {program, "args"};
        argv.insert(argv.end(), awkward.begin(), awkward.end());
        command_result result = run(argv);
        CHECK_EQ(command_failure(result, 30), "");
        CHECK_EQ(result.output, expected);
    }
}

// Each reason in the POSIX runner's words where they apply.
void a_failure_says_why() {
    CloseHandle(CreateFileA("script.bat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    struct row {
        std::vector<std::string> argv;
        std::string reason;
    } rows[] = {
        {{helper, "fail"}, "exited with status 3: no such city"},
        {{"quorl-no-such-program"}, "cannot run quorl-no-such-program: No such file or directory"},
        {{here() + "quorl-no-such-program"},
         "cannot run " + here() + "quorl-no-such-program: No such file or directory"},
        {{helper, "bad\xff"},
         "cannot run " + helper + ": an argument is not UTF-8 text without NUL"},
        {{".\\script.bat"}, "cannot run .\\script.bat: a batch file runs only with shell: true"},
        {{"/bin/sh", "-c", "exit /b 4"}, "exited with status 4"},
        {{helper, "args"}, ""},
    };
    for (const row& r : rows) CHECK_EQ(command_failure(run(r.argv), 30), r.reason);
    command_result result = run({helper, "fail"});
    CHECK_EQ(result.output, "partial\r\n");
    CHECK(result.exited && result.status == 3);
    // The program is looked for on PATH, not in the current folder as CreateProcess would.
    CHECK(CopyFileA(helper.c_str(), "quorl-helper-here.exe", FALSE));
    CHECK_EQ(command_failure(run({"quorl-helper-here", "args"}), 30),
             "cannot run quorl-helper-here: No such file or directory");
    CHECK_EQ(command_failure(run({".\\quorl-helper-here", "args"}), 30), "");
}

void a_flood_is_cut_at_64_KiB_and_read_to_its_end() {
    // Were the rest not read, the helper would block on a full pipe until its timeout.
    command_result result = run({helper, "flood", "3000000"});
    CHECK_EQ(command_failure(result, 30), "");
    CHECK(result.output.size() == command_output_limit);
    CHECK(result.output_bytes == 3000000u);
    CHECK_EQ(result.output.substr(0, 7), "a line\n");
}

void one_that_hangs_is_killed_at_its_timeout_with_what_it_started() {
    auto start = std::chrono::steady_clock::now();
    // Its child holds the pipes too: the job goes, not just the helper.
    command_result result = run({helper, "spawn", "hang"}, 5);
    double took = seconds_since(start);
    CHECK(result.timed_out && !result.exited);
    CHECK_EQ(command_failure(result, 5), "killed after its 5 s timeout");
    CHECK(took >= 5 && took < 15);
    DWORD child = strtoul(result.output.c_str(), nullptr, 10);
    CHECK(child > 0);
    if (child > 0) CHECK(process_gone(child));
}

void what_it_leaves_running_ends_with_it() {
    auto start = std::chrono::steady_clock::now();
    // Its child holds the pipes open: the run ends when the helper does, and takes it along.
    command_result result = run({helper, "spawn", "exit"}, 30);
    CHECK_EQ(command_failure(result, 30), "");
    CHECK(seconds_since(start) < 15);
    DWORD child = strtoul(result.output.c_str(), nullptr, 10);
    CHECK(child > 0);
    if (child > 0) CHECK(process_gone(child));
}

void none_of_our_handles_reaches_it() {
    CHECK_EQ(run({helper, "stdin"}).output, "");
    // A pipe's end left inheritable, as careless code elsewhere in the process might: were it
    // inherited, the helper's write would land in it (an inherited handle keeps its value).
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CHECK(CreatePipe(&read_end, &write_end, &inherited, 0));
    char value[32];
    snprintf(value, sizeof value, "%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(write_end)));
    CHECK_EQ(command_failure(run({helper, "write", value}), 30), "");
    CloseHandle(write_end);
    char byte;
    DWORD got = 0;
    CHECK(!ReadFile(read_end, &byte, 1, &got, nullptr) && got == 0);
    CloseHandle(read_end);
}

// shell: true is cmd.exe's line, taken as it is, quotes and all.
void a_shell_line_runs_under_cmd() {
    source_setup setup = command_source("said", {"echo one \"two three\"& echo second"});
    setup.shell = true;
    source s;
    std::string error;
    CHECK(source_open(setup, &s, &error));
    std::vector<value> values = source_read(&s, 1);
    CHECK(values.size() == 1);
    if (values.size() == 1) {
        CHECK(values[0].state == value_fresh);
        CHECK_EQ(values[0].text, "one \"two three\"");
    }
}

void a_stop_ends_it_or_keeps_it_from_starting() {
    feed_stop_line line;
    std::string error;
    CHECK(feed_line_open(&line, &error));
    std::string started = "started-" + std::to_string(GetCurrentProcessId());
    std::thread stopper([&] {
        wait_for(started);
        feed_line_raise(&line);
    });
    auto start = std::chrono::steady_clock::now();
    command_result result = run({helper, "hang", started}, 100, line.read_fd);
    stopper.join();
    CHECK(exists(started));
    CHECK(result.stopped && !result.timed_out && !result.exited);
    CHECK_EQ(command_failure(result, 100), "stopped before it ended");
    CHECK(seconds_since(start) < 30); // its timeout is 100 s
    result = run({helper, "args"}, 100, line.read_fd);
    CHECK(result.stopped && !result.ran);
    feed_line_close(&line);
    CHECK(line.read_fd == -1);
}

// feed_stop returns at once although its command would hang for 100 s.
void the_feed_stop_ends_a_command_in_flight() {
    std::string started = "feed-started-" + std::to_string(GetCurrentProcessId());
    feed_settings settings;
    settings.sources = {command_source("hung", {helper, "hang", started})};
    settings.sources[0].timeout = 100;
    std::string error;
    feed* f = feed_start(settings, &error);
    CHECK(f);
    CHECK(wait_for(started));
    auto start = std::chrono::steady_clock::now();
    feed_stop(f);
    CHECK(seconds_since(start) < 30);
}

const test_case cases[] = {
    {"argv_round_trip", argv_round_trip},
    {"a_failure_says_why", a_failure_says_why},
    {"a_flood_is_cut_at_64_KiB_and_read_to_its_end", a_flood_is_cut_at_64_KiB_and_read_to_its_end},
    {"one_that_hangs_is_killed_at_its_timeout_with_what_it_started",
     one_that_hangs_is_killed_at_its_timeout_with_what_it_started},
    {"what_it_leaves_running_ends_with_it", what_it_leaves_running_ends_with_it},
    {"none_of_our_handles_reaches_it", none_of_our_handles_reaches_it},
    {"a_shell_line_runs_under_cmd", a_shell_line_runs_under_cmd},
    {"a_stop_ends_it_or_keeps_it_from_starting", a_stop_ends_it_or_keeps_it_from_starting},
    {"the_feed_stop_ends_a_command_in_flight", the_feed_stop_ends_a_command_in_flight},
};

} // namespace

int main(int argc, char** argv) { return cases_main(argc, argv, cases); }
