// quorl-dash.exe run and values as a Windows user runs them (under Wine in the suite), in a
// folder holding quorl-dash.exe, its DLLs, the simulated board's DLL, DejaVu Sans and
// command_helper.exe: the board's state and trace in board\ and trace there. A stop is Ctrl-C
// on a console of our own that quorl-dash.exe shares (Wine's GenerateConsoleCtrlEvent sends no
// Ctrl-Break, and a signal from outside would reach Wine's launcher, not the program).
// dash_run_tests CASE runs one case, --list names them; dash_run_tests print TEXT is a command
// source's program.
#include "check.h"
#include "run_trace.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const char* const clock_layout =
    "fonts: {sans: DejaVuSans.ttf}\n"
    "widgets:\n"
    "  - {type: clock, x: 0, y: 0, width: 300, height: 40, format: '%H:%M:%S', font: sans, "
    "size: 30}\n"
    "  - {type: rect, x: 0, y: 200, width: 800, height: 100, colour: '#203040'}\n";
const size_t row_bytes = 1600, frame_bytes = 960000;

void write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    CHECK(file);
    if (!file) return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// A file another program may be writing: shared for reading, writing and deletion.
std::string read_file(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// A file the child writes, which we read as it runs.
HANDLE output_file(const char* path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, 0, nullptr);
}

// quorl-dash.exe ARGS started on our console, its output in out and err; its process, or none.
HANDLE start(const std::string& args) {
    SetEnvironmentVariableA("QUORL_SIM_DIR", "board");
    SetEnvironmentVariableA("QUORL_SIM_TRACE", "trace");
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = output_file("out");
    startup.hStdError = output_file("err");
    std::string line = "quorl-dash.exe " + args;
    PROCESS_INFORMATION process{};
    BOOL made = CreateProcessA(".\\quorl-dash.exe", &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        CloseHandle(handle);
    CHECK(made);
    if (!made) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Its exit status once it ends, within `seconds`; -1 if it did not (and then it is ended).
int finish(HANDLE process, double seconds = 30) {
    if (!process) return -1;
    DWORD status = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0)
        TerminateProcess(process, 9);
    else
        GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return static_cast<int>(status);
}

// quorl-dash.exe ARGS run to its end.
int run(const std::string& args) { return finish(start(args)); }

// Ctrl-C on the console, to every program on it: ours lets it pass.
int interrupt(HANDLE process) {
    CHECK(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    return finish(process);
}

// Waits, up to a generous bound, until `done` holds.
template <class F> bool wait_for(F done, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) Sleep(20);
    return done();
}

std::vector<size_t> frames_sent() { return trace_frames(read_file("trace")); }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Its last line, which the summary must be.
std::string last_line(const std::string& text) {
    size_t end = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? text.size() - 2
                                                                                   : text.size();
    size_t start = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
}

// With and without --partial: the first frame whole, then the clock's band alone or whole
// frames, and Ctrl-C ends it with 130 and the summary. What the board holds below the clock is
// the layout's frame as render makes it.
void the_first_frame_goes_whole_then_the_clocks_band_and_ctrl_c_ends_it() {
    write_file("clock.yaml", clock_layout);
    CHECK_EQ(std::to_string(run("render clock.yaml still.bin --at 2027-01-05T12:34:56Z")), "0");
    for (bool partial : {true, false}) {
        DeleteFileA("trace");
        HANDLE process = start(std::string("run clock.yaml") + (partial ? " --partial" : ""));
        // The clock changes each second: three frames within a few seconds.
        CHECK(wait_for([] { return frames_sent().size() >= 3; }));
        CHECK_EQ(std::to_string(interrupt(process)), "130");
        std::string err = read_file("err");
        std::vector<size_t> frames = frames_sent();
        CHECK(frames.size() >= 3);
        if (frames.empty()) continue;
        CHECK_EQ(std::to_string(frames[0]), std::to_string(frame_bytes));
        // The last may have been cut short by the stop, after its block.
        for (size_t k = 1; k < frames.size(); ++k) {
            size_t most = partial ? 40 * row_bytes : frame_bytes;
            CHECK(frames[k] > 0 && frames[k] <= most);
            if (k + 1 < frames.size() && !partial) CHECK_EQ(std::to_string(frames[k]), "960000");
        }
        std::string summary = last_line(err);
        CHECK(summary.rfind("quorl-dash: ", 0) == 0 && has(summary, " frames sent, ") &&
              has(summary, " attribute writes, "));
        if (failed) fprintf(stderr, "its standard error:\n%s\n", err.c_str());
        std::string board = read_file("board\\frame.bin"), still = read_file("still.bin");
        CHECK(board.size() == frame_bytes && still.size() == frame_bytes);
        if (board.size() == frame_bytes && still.size() == frame_bytes)
            CHECK(board.compare(40 * row_bytes, std::string::npos, still, 40 * row_bytes,
                                std::string::npos) == 0);
    }
}

// A file source's change turns an alert on and off: one register write each, no pixels.
void an_alert_from_a_file_sets_its_attribute_alone_and_takes_it_back() {
    write_file("status.json", "{\"fail\": 0}");
    write_file("rig.yaml", std::string(clock_layout) +
                               "sources:\n"
                               "  rig: {file: status.json, interval: 200ms, "
                               "fields: {fail: {json: /fail}}}\n"
                               "alerts: [{when: '{rig.fail} > 0', attribute: REVERSE}]\n");
    DeleteFileA("trace");
    HANDLE process = start("run rig.yaml --partial");
    CHECK(wait_for([] { return !frames_sent().empty(); }));
    auto attributes = [] { return trace_attributes(read_file("trace")); };
    write_file("status.json", "{\"fail\": 2}");
    CHECK(wait_for([&] { return attributes() == std::vector<int>{5}; }));
    write_file("status.json", "{\"fail\": 0}");
    CHECK(wait_for([&] { return attributes() == std::vector<int>{5, 0}; }));
    CHECK_EQ(std::to_string(interrupt(process)), "130");
    CHECK(has(last_line(read_file("err")), ", 2 attribute writes, "));
    if (failed)
        fprintf(stderr, "trace:\n%s\nerr:\n%s\n", read_file("trace").c_str(),
                read_file("err").c_str());
}

// The values of a file, of programs run directly and of a line through cmd.exe, with their
// states and reasons; CR LF output read as lines.
const char* const values_layout =
    "sources:\n"
    "  rig: {file: status.json, fields: {state: {json: /state}, ok: {json: /ok}, "
    "missing: {json: /nothing}}}\n"
    "  hello: {command: [./dash_run_tests, print, hi there]}\n"
    "  weather: {command: ['.\\dash_run_tests.exe', print, '{\"temp\": 12.5}'], "
    "fields: {temp: {json: /temp}}}\n"
    "  sky: {command: 'echo sky=rain', shell: true, "
    "fields: {word: {regex: 'sky=(\\w+)', group: 1}}}\n"
    "  bad: {command: [./command_helper, fail]}\n"
    "  lost: {command: [./no-such-program]}\n";

void values_reads_a_file_and_commands() {
    write_file("status.json", "{\"state\": \"running\", \"ok\": 1}");
    write_file("values.yaml", values_layout);
    CHECK_EQ(std::to_string(run("values values.yaml")), "0");
    // Columns padded to the longest name, which is the machine's: compared with blanks squeezed.
    std::string out = read_file("out"), squeezed = "\r\n";
    for (char c : out)
        if (c != ' ' || squeezed.back() != ' ') squeezed += c;
    for (const char* line :
         {"\r\nbad - failed exited with status 3: no such city\r\n", "\r\nhello hi there fresh\r\n",
          "\r\nlost - failed cannot run ./no-such-program: No such file or "
          "directory\r\n",
          "\r\nrig.missing - failed nothing at /nothing\r\n", "\r\nrig.ok 1 fresh\r\n",
          "\r\nrig.state running fresh\r\n", "\r\nsky.word rain fresh\r\n",
          "\r\nweather.temp 12.5 fresh\r\n"})
        if (!has(squeezed, line)) {
            fprintf(stderr, "no line '%s' in:\n%s\n", shown(line).c_str(), out.c_str());
            failed = true;
        }
    CHECK_EQ(read_file("err"), "");

    CHECK_EQ(std::to_string(run("values values.yaml --json")), "0");
    out = read_file("out");
    CHECK(out.rfind("{\r\n  \"values\": [\r\n", 0) == 0);
    // One object a value, its lines joined.
    std::string joined;
    for (char c : out)
        if (c != '\r' && c != '\n' && (c != ' ' || joined.empty() || joined.back() != ' '))
            joined += c;
    for (const char* item :
         {"{ \"name\": \"hello\", \"reason\": \"\", \"state\": \"fresh\", \"value\": \"hi there\" "
          "}",
          "{ \"name\": \"weather.temp\", \"reason\": \"\", \"state\": \"fresh\", \"value\": 12.5 }",
          "{ \"name\": \"bad\", \"reason\": \"exited with status 3: no such city\", \"state\": "
          "\"failed\", \"value\": null }"})
        if (!has(joined, item)) {
            fprintf(stderr, "no %s in:\n%s\n", item, joined.c_str());
            failed = true;
        }
}

// run and values alike: check's messages, 1, and the board never opened.
void a_layout_with_errors_is_its_messages_and_1() {
    write_file("bad.yaml", "widgets: [{type: dial}]\n");
    write_file("sources.yaml", "sources:\n  cpu: {file: x}\n");
    struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"run bad.yaml", "bad.yaml:1:"},
        {"run sources.yaml --partial", "sources.yaml:2:3: sources: 'cpu' is the system's"},
        {"values bad.yaml", "bad.yaml:1:"},
        {"values sources.yaml --json", "sources.yaml:2:3: sources: 'cpu' is the system's"},
    };
    for (const auto& c : cases) {
        DeleteFileA("trace");
        CHECK_EQ(std::to_string(run(c.args)), "1");
        std::string err = read_file("err");
        if (!has(err, c.message) || !has(err, "not a layout\r\n")) {
            fprintf(stderr, "%s: no '%s' in:\n%s\n", c.args, c.message, err.c_str());
            failed = true;
        }
        CHECK(frames_sent().empty());
    }
    CHECK_EQ(std::to_string(run("values")), "2");
}

const test_case cases[] = {
    {"the_first_frame_goes_whole_then_the_clocks_band_and_ctrl_c_ends_it",
     the_first_frame_goes_whole_then_the_clocks_band_and_ctrl_c_ends_it},
    {"an_alert_from_a_file_sets_its_attribute_alone_and_takes_it_back",
     an_alert_from_a_file_sets_its_attribute_alone_and_takes_it_back},
    {"values_reads_a_file_and_commands", values_reads_a_file_and_commands},
    {"a_layout_with_errors_is_its_messages_and_1", a_layout_with_errors_is_its_messages_and_1},
};

// A console of our own, whatever we were started with, shared by the programs we start; our
// handler lets its Ctrl-C pass by us.
BOOL WINAPI let_pass(DWORD event) { return event == CTRL_C_EVENT; }

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "print") == 0) {
        printf("%s\n", argv[2]); // CR LF, in the C runtime's text mode
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--list") != 0) {
        FreeConsole();
        if (!AllocConsole()) {
            fprintf(stderr, "no console of our own: error %lu\n", GetLastError());
            return 1;
        }
        SetConsoleCtrlHandler(let_pass, TRUE);
    }
    return cases_main(argc, argv, cases);
}
