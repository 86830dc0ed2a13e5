// The checks made through the bridge's entries, on tables of the test's own: a board that
// holds WAIT# low, writes that fail part way, a library without the optional entries.
#include "bridge_ops.h"
#include "device.h"
#include "findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

using ::testing::HasSubstr;

namespace {
struct fake_board {
    bool opens = true;
    const char* name = "fake board";
    uint32_t version = 0x30, pins = 0x00C3EDFF;
    bool status_works = true;
    uint32_t fail_after = UINT32_MAX; // data bytes at address 0 before every later write fails
    uint32_t written = 0;
    std::vector<uint8_t> registers;
    uint32_t timeout_write = 0, timeout_read = 0;
    bool closed = false;
};
fake_board board;

void* CH341_CALL fake_open(uint32_t) {
    return board.opens ? reinterpret_cast<void*>(1) : reinterpret_cast<void*>(-1);
}
void CH341_CALL fake_close(uint32_t) { board.closed = true; }
void* CH341_CALL fake_name(uint32_t) { return const_cast<char*>(board.name); }
uint32_t CH341_CALL fake_driver_version() { return 0x21; }
int CH341_CALL fake_write0(uint32_t, void*, uint32_t* length) {
    uint32_t room = board.fail_after - std::min(board.fail_after, board.written);
    uint32_t moved = std::min(*length, room);
    board.written += moved;
    bool ok = moved == *length;
    *length = moved;
    return ok;
}
int CH341_CALL fake_write1(uint32_t, void* buffer, uint32_t* length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    board.registers.insert(board.registers.end(), bytes, bytes + *length);
    return 1;
}
int CH341_CALL fake_read(uint32_t, void*, uint32_t* length) {
    *length = 0;
    return 0;
}
uint32_t CH341_CALL fake_ver_ic(uint32_t) { return board.version; }
int CH341_CALL fake_status(uint32_t, uint32_t* pins) {
    *pins = board.pins;
    return board.status_works;
}
int CH341_CALL fake_timeout(uint32_t, uint32_t write_ms, uint32_t read_ms) {
    board.timeout_write = write_ms;
    board.timeout_read = read_ms;
    return 1;
}

const bridge_ops fake = {fake_open,   fake_close,  fake_name, fake_driver_version,
                         fake_write0, fake_write1, fake_read};
const bridge_extras every_extra = {fake_ver_ic, fake_status, fake_timeout, nullptr, nullptr};
const bridge_extras no_extras = {};

// The steps and verdicts of a session, one "step verdict" string each.
struct session {
    std::vector<check> checks;
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const check& c : checks) out.push_back(c.step + " " + verdict_name(c.result));
        return out;
    }
    const check& find(const std::string& step) const {
        for (const check& c : checks)
            if (c.step == step) return c;
        static check none;
        return none;
    }
};

session run_session(const bridge_extras& extras, bool write, bool with_mode = true) {
    report r;
    r.json = true; // collected, not printed
    probe_options options;
    options.write = write;
    bool opened = false;
    check open = probe_open(fake, options, &opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(open.detail, "device 0 is open: fake board");
    mode_reader reader;
    if (with_mode)
        reader = [](bool after) {
            check c;
            c.step = after ? "mode again" : "mode";
            return c;
        };
    probe_session(fake, extras, options, reader, &r);
    return {r.checks};
}

class probe_device : public ::testing::Test {
  protected:
    void SetUp() override { board = fake_board(); }
};
} // namespace

TEST_F(probe_device, a_good_board_passes_every_step_in_order) {
    session s = run_session(every_extra, true);
    EXPECT_EQ(s.steps(),
              (std::vector<std::string>{
                  "timeout ok", "version ok", "status ok", "mode ok", "register ok", "frame red ok",
                  "frame green ok", "frame blue ok", "frame white ok", "frame black ok", "bars ok",
                  "version again ok", "status again ok", "mode again ok"}));
    EXPECT_EQ(s.find("version").detail, "chip version 0x30: CH341A3");
    EXPECT_THAT(s.find("frame red").advice, HasSubstr("the whole panel red"));
    EXPECT_THAT(s.find("bars").advice,
                HasSubstr("white, yellow, cyan, green, magenta, red, blue, black"));
    EXPECT_EQ(board.timeout_write, 1000u);
    EXPECT_EQ(board.timeout_read, 1000u);
    EXPECT_EQ(board.written, 6u * 960000);
    // The register once, then a clear pulse before each of the six frames.
    std::vector<uint8_t> registers = {0x00};
    // Pushed one by one: g++ 12's optimiser misreads a braced insert as an overflow.
    for (int frame = 0; frame < 6; ++frame) {
        registers.push_back(0x02);
        registers.push_back(0x00);
    }
    EXPECT_EQ(board.registers, registers);
    EXPECT_TRUE(board.closed);
}

TEST_F(probe_device, without_write_nothing_reaches_the_board) {
    session s = run_session(every_extra, false);
    EXPECT_EQ(s.steps(),
              (std::vector<std::string>{"timeout ok", "version ok", "status ok", "mode ok",
                                        "version again ok", "status again ok"}));
    EXPECT_EQ(board.written, 0u);
    EXPECT_TRUE(board.registers.empty());
    EXPECT_TRUE(board.closed);
}

// A board holding WAIT# low makes the chip wait on every write until the transfer times out:
// the pins say so first, then the first frame fails and no other is sent.
TEST_F(probe_device, wait_held_low_is_named_and_the_writes_fail_on_it) {
    board.pins &= ~(1u << 13);
    board.fail_after = 0;
    session s = run_session(every_extra, true);
    EXPECT_EQ(s.steps(),
              (std::vector<std::string>{"timeout ok", "version ok", "status warn", "mode ok",
                                        "register ok", "frame red fail", "frames skip",
                                        "version again ok", "status again warn", "mode again ok"}));
    EXPECT_THAT(s.find("status").detail, HasSubstr("WAIT# low holds the bus"));
    EXPECT_EQ(s.find("frame red").detail, "the write failed after 0 of 960000 bytes");
    EXPECT_THAT(s.find("frame red").advice, HasSubstr("a timeout (a board holding WAIT# low)"));
}

// A transfer that stalls part way: the count is the bytes that reached the chip.
TEST_F(probe_device, a_write_that_fails_part_way_reports_what_crossed) {
    board.fail_after = 960000 + 10000; // the second frame's third block
    session s = run_session(every_extra, true);
    EXPECT_EQ(s.find("frame red").result, verdict_ok);
    EXPECT_EQ(s.find("frame green").detail, "the write failed after 10000 of 960000 bytes");
    EXPECT_EQ(s.find("frames").result, verdict_skip);
    EXPECT_EQ(s.find("frame blue").step, "");
    EXPECT_EQ(board.written, 960000u + 10000);
}

TEST_F(probe_device, a_library_without_the_optional_entries_skips_their_checks) {
    session s = run_session(no_extras, true, false);
    EXPECT_EQ(s.find("timeout").result, verdict_skip);
    EXPECT_THAT(s.find("timeout").detail, HasSubstr("gives up after 1 s by itself"));
    EXPECT_EQ(s.find("version").result, verdict_skip);
    EXPECT_THAT(s.find("version").detail, HasSubstr("CH341GetDrvVersion gives 0x21"));
    EXPECT_EQ(s.find("status").result, verdict_skip);
    EXPECT_EQ(s.find("mode").step, "");
    EXPECT_EQ(s.find("bars").result, verdict_ok);
}

TEST_F(probe_device, the_chip_version_and_the_pins_are_judged) {
    struct chip_case {
        uint32_t version;
        bool status_works;
        verdict version_verdict, status_verdict;
        const char* detail;
    } cases[] = {
        {0x10, true, verdict_ok, verdict_ok, "chip version 0x10: CH341"},
        {0x20, true, verdict_ok, verdict_ok, "chip version 0x20: CH341A"},
        {0x27, true, verdict_warn, verdict_ok, "which the vendor's header does not name"},
        {0, true, verdict_fail, verdict_ok, "does not answer its version request"},
        {0x30, false, verdict_ok, verdict_fail, "chip version 0x30: CH341A3"},
    };
    for (const chip_case& c : cases) {
        SCOPED_TRACE(c.version);
        board = fake_board();
        board.version = c.version;
        board.status_works = c.status_works;
        session s = run_session(every_extra, false);
        EXPECT_EQ(s.find("version").result, c.version_verdict);
        EXPECT_THAT(s.find("version").detail, HasSubstr(c.detail));
        EXPECT_EQ(s.find("status").result, c.status_verdict);
    }
}

TEST_F(probe_device, a_device_that_does_not_open_says_where_to_look) {
    board.opens = false;
    probe_options options;
    options.index = 3;
    options.open_advice = "look there";
    bool opened = true;
    check c = probe_open(fake, options, &opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(c.result, verdict_fail);
    EXPECT_EQ(c.detail, "the bridge library opens no device 3");
    EXPECT_EQ(c.advice, "look there");
}
