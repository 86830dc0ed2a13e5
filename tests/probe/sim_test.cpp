// quorl-probe against the simulated board, on an empty USB bus: the optional entries as the
// board gives them, the frames it is sent, the JSON document, the exit statuses.
#include "bus_oracle.h"
#include "capture_writer.h"
#include "probe_test.h"

#include <stdio.h>
#include <stdlib.h>

using ::testing::HasSubstr;
using ::testing::Not;
using strings = std::vector<std::string>;

class probe_sim : public probe_test {
  protected:
    quorl_run sim(const strings& args, const env_list& env = {}) {
        bus();
        return probe(args, simboard_library(), env);
    }
    std::string frame() const { return read_file(work + "/board/frame.bin"); }
    // The 5-6-5 pixel at x, y of the board's frame, low byte first.
    unsigned pixel(unsigned x, unsigned y) const {
        std::string f = frame();
        size_t at = 2 * (size_t{y} * 800 + x);
        return f.size() < at + 2
                   ? 0x10000
                   : static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8;
    }
};

static const strings read_only_steps = {
    "library ok", "find skip", "open ok",          "timeout ok",      "version ok",
    "status ok",  "mode skip", "version again ok", "status again ok", "bus skip"};

static strings with_writes() {
    strings steps(read_only_steps.begin(), read_only_steps.begin() + 7);
    for (const char* step : {"register ok", "frame red ok", "frame green ok", "frame blue ok",
                             "frame white ok", "frame black ok", "bars ok"})
        steps.push_back(step);
    steps.insert(steps.end(),
                 {"version again ok", "status again ok", "mode again skip", "bus skip"});
    return steps;
}

TEST_F(probe_sim, every_check_passes_and_the_board_is_left_showing_the_bars) {
    quorl_run r = sim({"--write"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(steps_of(r.out), with_writes());
    EXPECT_EQ(line_of(r.out, "version"), "ok    version: chip version 0x20: CH341A");
    EXPECT_EQ(line_of(r.out, "status"),
              "ok    status: pins 00c3edff: WAIT# high, RESET# high, ERR# high, INT# high, SLCT "
              "high, D7-D0 0xff");
    EXPECT_EQ(line_of(r.out, "timeout"), "ok    timeout: writes and reads give up after 1000 ms");
    EXPECT_THAT(line_of(r.out, "library"), HasSubstr("the seven entries, CH341GetVerIC, "
                                                     "CH341GetStatus, CH341SetTimeout"));
    EXPECT_THAT(line_of(r.out, "open"), HasSubstr("Simulated board (no hardware)"));
    EXPECT_THAT(line_of(r.out, "frame red"), HasSubstr("960000 bytes in "));
    EXPECT_THAT(advice_of(r.out, "bars"), HasSubstr("left to right white, yellow, cyan, green, "
                                                    "magenta, red, blue, black, inside a red "
                                                    "border 4 pixels wide"));
    EXPECT_THAT(r.out, HasSubstr("\nquorl-probe: every check passed\n"));
    // The board's calls other than the writes: the timeout it records, then the versions and
    // the pins, once before the writes and once after.
    std::string trace;
    for (const std::string& line : r.trace)
        if (line.compare(0, 5, "write") != 0) trace += line + "\n";
    EXPECT_EQ(trace, "load\nopen 0\nname 0\ntimeout 0 1000 1000\nversion\nver_ic 0\nstatus 0\n"
                     "version\nver_ic 0\nstatus 0\nclose 0\nunload\n");
    // The bars in their red border, read from the board's memory: white at the left, black
    // at the right, red on every edge.
    EXPECT_EQ(pixel(50, 300), 0xFFFFu);
    EXPECT_EQ(pixel(750, 300), 0x0000u);
    EXPECT_EQ(pixel(150, 300), 0xFFE0u); // yellow
    for (auto [x, y] : {std::pair<unsigned, unsigned>{0, 0}, {3, 300}, {796, 300}, {400, 599}})
        EXPECT_EQ(pixel(x, y), 0xF800u) << x << "," << y;
    EXPECT_EQ(pixel(4, 4), 0xFFFFu);
}

TEST_F(probe_sim, without_write_the_board_is_only_read) {
    quorl_run r = sim({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(steps_of(r.out), read_only_steps);
    for (const std::string& line : r.trace) EXPECT_THAT(line, Not(HasSubstr("write")));
}

// The document, read back by Python's own JSON reader, holds the checks the lines show.
TEST_F(probe_sim, the_json_document_holds_the_same_checks) {
    if (system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3 to read the JSON";
    quorl_run r = sim({"--json", "--write"});
    EXPECT_EQ(r.status, 0);
    write_file(path("probe.json"), r.out);
    std::string script = path("steps.py");
    write_file(script, "import json, sys\n"
                       "d = json.load(open(sys.argv[1]))\n"
                       "print(d['program'], d['version'], d['index'], d['write'], d['passed'])\n"
                       "for c in d['checks']: print(c['step'] + ' ' + c['verdict'])\n"
                       "print([c['facts'] for c in d['checks'] if c['step'] == 'version'][0])\n");
    std::string command = "python3 " + script + " " + path("probe.json") + " > " + path("steps");
    ASSERT_EQ(system(command.c_str()), 0) << r.out;
    std::string expected = "quorl-probe " QUORL_VERSION " 0 True True\n";
    for (const std::string& step : with_writes()) expected += step + "\n";
    expected += "{'driver_version': 32, 'chip_version': 32}\n";
    EXPECT_EQ(read_file(path("steps")), expected);
}

struct failure_case {
    const char* name;
    strings args;
    int library; // 0 the simulated board, 1 one lacking an entry, 2 none
    env_list env;
    strings lines; // each the start of a line the run prints
};

TEST_F(probe_sim, each_failure_fails_the_run_and_is_named) {
    // None found by the search, nor the file named, which is not there: not an installed one.
    const failure_case cases[] = {
        {"no bridge library",
         {},
         2,
         {{"QUORL_BRIDGE_LIBRARY", "/nonexistent/libch341dll.so"}},
         {"FAIL  find: no CH341 on the USB bus",
          "FAIL  library: /nonexistent/libch341dll.so could not be loaded"}},
        {"a library lacking an entry",
         {},
         1,
         {},
         {"FAIL  library: entry CH341MemReadAddr0 missing from libch341dll.so"}},
        {"a device that does not open",
         {},
         0,
         {{"QUORL_SIM_FAIL", "open"}},
         {"FAIL  find: no CH341 on the USB bus", "FAIL  open: the bridge library opens no device 0",
          "      the bridge library says why on standard error"}},
        {"an index with no board",
         {"--index", "1"},
         0,
         {},
         {"FAIL  open: the bridge library opens no device 1"}},
        {"a write that fails",
         {"--write"},
         0,
         {{"QUORL_SIM_FAIL", "write0@3"}},
         {"ok    register", "FAIL  frame red: the write failed after 8192 of 960000 bytes",
          "skip  frames: the remaining frames are not sent after a failed write",
          "ok    version again", "quorl-probe: 1 check failed: frame red"}},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string libraries[] = {simboard_library(), partial_library(), ""};
        bus();
        quorl_run r = probe(c.args, libraries[c.library], c.env);
        emulator_stop();
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& line : c.lines) EXPECT_THAT("\n" + r.out, HasSubstr("\n" + line));
    }
}

TEST_F(probe_sim, a_command_line_that_makes_no_sense_exits_2) {
    const strings cases[] = {{"--index", "16"},
                             {"--index", "x"},
                             {"--bogus"},
                             {"extra"},
                             {"--compare"},
                             {"--compare", "a", "--write"},
                             {"--compare", "a", "--index", "1"},
                             {"--compare", "a", "b", "c"}};
    for (const strings& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        quorl_run r = sim(args);
        emulator_stop();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("quorl-probe: "));
        EXPECT_THAT(r.err, HasSubstr(" (see quorl-probe --help)\n"));
        EXPECT_TRUE(r.trace.empty());
    }
}

TEST_F(probe_sim, version_and_help_print_and_touch_nothing) {
    quorl_run r = sim({"--version"});
    EXPECT_EQ(r.out, "quorl-probe " QUORL_VERSION "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.trace.empty());
    emulator_stop();
    r = sim({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("--compare"));
    // The descriptions say what does not go together; CLI11's own words ran into them.
    EXPECT_THAT(r.out, Not(HasSubstr("Excludes:")));
    EXPECT_THAT(r.out, HasSubstr("--index N:UINT in [0 - 15]=0\n"));
    EXPECT_TRUE(r.trace.empty());
}

// The bridge's capture of the run, read after it: what the simulated board never writes, a
// capture the user named stands in for, and is kept.
struct capture_case {
    const char* name;
    std::string file;
    int status;
    strings lines;
};

static std::string halted_start() {
    std::vector<wire_transfer> t = transfers_of({version_request(), mode_switch()});
    wire_transfer first = transfers_of({control_byte(0x02)})[0], stalled = first;
    stalled.status = -32;
    stalled.moved = 0;
    t.insert(t.end(), {stalled, transfers_of({clear_halt(0x02)})[0], first,
                       transfers_of({control_byte(0x00)})[0]});
    return capture_file(t, usbmon_pcap);
}

TEST_F(probe_sim, the_bridges_capture_says_what_crossed_the_bus) {
    const capture_case cases[] = {
        {"a halt left before the connection",
         halted_start(),
         0,
         {"ok    bus: the protocol as our bridge speaks it: 1 connection, chip version 0x30, 2 "
          "requests, 3 bulk transfers, 0 frames (0 data bytes), 1 stall, 0 timeouts, 1 halt "
          "cleared, 1 retry",
          "warn  bus: record 5: the transfer on endpoint 02 stalled after 0 of 2 bytes",
          "warn  bus: record 9: the connection's first transfer met a halt left before it: "
          "cleared and sent once more"}},
        {"data before the mode switch",
         capture_file(transfers_of({version_request(), control_byte(0x02)}), usbmon_pcap),
         1,
         {"FAIL  bus: record 3: MEM data before the mode switch (40 9A 2525 0202)"}},
        {"no capture at all", "not a capture", 1, {"FAIL  bus: the bridge's capture "}},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("bridge.pcap"), c.file);
        quorl_run r = sim({}, {{"QUORL_BRIDGE_CAPTURE", path("bridge.pcap")}});
        emulator_stop();
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& line : c.lines) EXPECT_THAT("\n" + r.out, HasSubstr("\n" + line));
        EXPECT_EQ(read_file(path("bridge.pcap")), c.file);
    }
}
