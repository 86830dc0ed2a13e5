// The real quorl with the real bridge library against an emulated CH341: every byte that
// crosses the bus is checked against a stream built here, independently of the library.
#include "bus_oracle.h"
#include "harness.h"
#include "usb_emulator.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

const char* kind_name(usb_kind kind) {
    return kind == usb_control ? "control" : kind == usb_bulk_out ? "bulk OUT" : "bulk IN";
}

// Compares a whole log, and says where the first difference is.
void expect_stream(const std::vector<usb_event>& actual, const std::vector<usb_event>& expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        const bytes &a = actual[i].bytes, &e = expected[i].bytes;
        size_t j = 0;
        while (j < a.size() && j < e.size() && a[j] == e[j]) ++j;
        ADD_FAILURE() << "transfer " << i << ": " << kind_name(actual[i].kind) << " of " << a.size()
                      << " bytes, expected " << kind_name(expected[i].kind) << " of " << e.size()
                      << "; first difference at byte " << j;
        return;
    }
    EXPECT_EQ(actual.size(), expected.size()) << "transfers on the bus";
}

void expect_bus(const std::vector<usb_event>& expected) { expect_stream(emulator_bus(), expected); }

// The board behind device `index` holds `data` from the start of its memory and nothing
// after it (blank, as it started), its control register `control`.
void expect_board(size_t index, const bytes& data, uint8_t control = 0x00) {
    usb_chip_view chip = emulator_chip(index);
    ASSERT_EQ(chip.memory.size(), 960000u);
    ASSERT_LE(data.size(), chip.memory.size());
    auto differs = std::mismatch(data.begin(), data.end(), chip.memory.begin());
    EXPECT_TRUE(differs.first == data.end())
        << "the board's memory departs from what was sent at byte " << differs.first - data.begin()
        << " of " << data.size() << " (" << chip.epp_bytes << " bytes went out in EPP mode)";
    auto written = std::find_if(chip.memory.begin() + static_cast<long>(data.size()),
                                chip.memory.end(), [](uint8_t b) { return b != 0; });
    EXPECT_TRUE(written == chip.memory.end())
        << "the board's memory holds more than was sent, from byte "
        << written - chip.memory.begin();
    EXPECT_EQ(int(chip.control), int(control)) << "the board's control register";
}

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

const char* const device_name = "CH341A3 (chip version 0x30) 1a86:5512 on bus 3 port 2 address 5";
const std::string opened = std::string("Open USB->PAR device...\n") + device_name + "\n";
const std::string closed = "closing usb device......\nprogram quit.\n";
const std::string cannot_open = "Can not open device!\nProgram quit.\n";

class bridge_bus : public ::testing::Test {
  protected:
    std::string work;
    void SetUp() override { work = workspace_make(); }
    void TearDown() override {
        emulator_stop();
        workspace_remove(work);
    }
    void start(const std::vector<usb_device>& devices = {usb_device{}},
               const usb_faults& faults = {}) {
        std::string error;
        ASSERT_TRUE(emulator_start(devices, faults, &error)) << error;
    }
    quorl_run run(const std::vector<std::string>& args) {
        return run_quorl(work, args, QUORL_BRIDGE, emulator_env());
    }
};

// Every attribute name, its code in bits 6-4 of one control byte.
TEST_F(bridge_bus, set_sends_one_control_byte) {
    const char* names[] = {"NO_CHANGE", "ONLY_R",  "ONLY_G",     "ONLY_B",
                           "RGB2GRAY",  "REVERSE", "NOT_DISPLAY"};
    for (uint8_t code = 0; code < 7; ++code) {
        SCOPED_TRACE(names[code]);
        start();
        quorl_run r = run({"--set", names[code]});
        EXPECT_EQ(r.out, opened + closed);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        expect_bus({version_request(), mode_switch(), control_byte(uint8_t(code << 4))});
        expect_board(0, {}, uint8_t(code << 4));
        emulator_stop();
    }
}

TEST_F(bridge_bus, the_older_vendor_id_works_the_same) {
    usb_device old;
    old.vendor = 0x4348;
    old.version = 0x20;
    start({old});
    quorl_run r = run({"--set", "NOT_DISPLAY"});
    EXPECT_EQ(r.out, std::string("Open USB->PAR device...\n") +
                         "CH341A (chip version 0x20) 4348:5512 on bus 3 port 2 address 5\n" +
                         closed);
    expect_bus({version_request(), mode_switch(), control_byte(0x60)});
}

// The board starts with its write address where an earlier program left it: only a frame that
// the clear pulse restarted lands where it belongs.
usb_device left_mid_frame() {
    usb_device device;
    device.board_address = 5000;
    return device;
}

TEST_F(bridge_bus, fill_sends_the_whole_frame) {
    start({left_mid_frame()});
    quorl_run r = run({"--fill", "128,25,22"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    EXPECT_EQ(r.err, "");
    // 128,25,22 in 5-6-5 is 0x80C2.
    expect_bus(frame_connection(filled_frame(0x80C2)));
    expect_board(0, filled_frame(0x80C2));
    usb_chip_view chip = emulator_chip(0);
    EXPECT_EQ(chip.mode, 0x02) << "the chip is left in MEM mode";
    EXPECT_EQ(chip.address, 960000u);
    EXPECT_EQ(chip.lost, 0u);
    EXPECT_EQ(chip.epp_bytes, 0u);
    EXPECT_EQ(emulator_claims(), 1u);
    EXPECT_EQ(emulator_releases(), 1u);
}

// What the bus shows of a bridge that skipped the mode switch, sent a wrong mode or wrote before
// the switch is the same as of one that did right; only the board shows it. So the chip is made
// to take the switch as such a bridge would leave it, and the board must differ.
struct mode_case {
    const char* name;
    usb_mode_take take;
    uint8_t mode;     // register 0x25 afterwards
    size_t epp_bytes; // data bytes strobed in EPP mode
    size_t shift;     // where the frame landed, when it did
};

// Test listings print a case by its name, not its bytes.
void PrintTo(const mode_case& c, std::ostream* out) { *out << c.name; }

class bridge_mode : public bridge_bus, public ::testing::WithParamInterface<mode_case> {};

TEST_P(bridge_mode, the_board_stays_blank_without_a_working_mode_switch) {
    const mode_case c = GetParam();
    usb_faults faults;
    faults.mode_take = c.take;
    start({left_mid_frame()}, faults);
    quorl_run r = run({"--fill", "128,25,22"});
    // Every transfer completes on USB: quorl says ok over a board that shows no frame.
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    bytes frame = filled_frame(0x80C2);
    expect_bus(frame_connection(frame));
    usb_chip_view chip = emulator_chip(0);
    EXPECT_EQ(int(chip.mode), int(c.mode));
    EXPECT_EQ(chip.epp_bytes, c.epp_bytes);
    bytes shown(960000);
    if (c.shift < shown.size())
        std::copy(frame.begin(), frame.end() - static_cast<long>(c.shift),
                  shown.begin() + static_cast<long>(c.shift));
    EXPECT_TRUE(chip.memory == shown) << "the board's memory";
    EXPECT_TRUE(chip.memory != frame) << "the board shows the frame all the same";
}

INSTANTIATE_TEST_SUITE_P(
    faults, bridge_mode,
    ::testing::Values(
        // Never switched: every byte, the clear pulse's two and the frame, goes out as EPP.
        mode_case{"skipped", mode_ignored, 0x00, 960002, SIZE_MAX},
        mode_case{"wrong_mode", mode_mangled, 0x03, 960002, SIZE_MAX},
        // Switched after the first write: the clear pulse's first byte is lost, so the frame
        // lands where the earlier program left the address and its last 5,000 bytes are lost.
        mode_case{"written_before", mode_late, 0x02, 1, 5000}),
    [](const ::testing::TestParamInfo<mode_case>& info) { return info.param.name; });

// A frame of noise, so that a byte out of place anywhere shows.
TEST_F(bridge_bus, download_sends_the_file_byte_for_byte) {
    bytes frame(960000);
    uint32_t x = 12345;
    for (uint8_t& b : frame) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    std::string path = work + "/a.bin";
    write_file(path, std::string(frame.begin(), frame.end()));
    start();
    quorl_run r = run({"--download", path});
    EXPECT_EQ(r.out, opened + "\r\n\r\nDownloading img" + dots(234) + "ok\r\n" + closed);
    expect_bus(frame_connection(frame));
    expect_board(0, frame);
}

// A CH341 strapped for another mode shows another product ID (the CH341 datasheet), and the
// same maker's CH340 serial converter is not a parallel bridge at all.
TEST_F(bridge_bus, no_bridge_on_the_bus_is_a_device_that_does_not_open) {
    const std::pair<const char*, uint16_t> others[] = {
        {"CH341 in serial mode", 0x5523}, {"CH341 in printer mode", 0x5584}, {"CH340", 0x7523}};
    for (auto [name, product] : others) {
        SCOPED_TRACE(name);
        usb_device other;
        other.product = product;
        start({other});
        quorl_run r = run({"--fill", "1,2,3"});
        EXPECT_EQ(r.out, cannot_open);
        EXPECT_EQ(r.err, "libch341dll: no CH341 in parallel mode (1a86:5512 or 4348:5512) at index "
                         "0; 0 found\n");
        EXPECT_EQ(r.status, 0);
        expect_bus({});
        emulator_stop();
    }
}

// Kernels from 5.10 that lack the revert of Feb. 2022 bind the serial ch341 driver to 5512. The
// bridge detaches it and leaves it detached: bound again on release, its probe would set the
// chip up as a serial port, register 0x25 among the rest.
TEST_F(bridge_bus, a_serial_driver_it_detached_is_not_put_back) {
    usb_device bound;
    bound.kernel_driver = "ch341";
    start({bound});
    quorl_run r = run({"--set", "ONLY_B"});
    EXPECT_EQ(r.out, opened + closed);
    EXPECT_EQ(r.err, "");
    expect_bus({version_request(), mode_switch(), control_byte(0x30)});
    usb_chip_view chip = emulator_chip(0);
    EXPECT_EQ(chip.detaches, 1u);
    EXPECT_EQ(chip.attaches, 0u);
    EXPECT_EQ(chip.kernel_driver, "");
    EXPECT_EQ(chip.mode, 0x02) << "the chip is left in MEM mode";
    // The next run finds nothing to detach.
    quorl_run again = run({"--set", "ONLY_R"});
    EXPECT_EQ(again.out, opened + closed);
    EXPECT_EQ(emulator_chip(0).detaches, 1u);
}

TEST_F(bridge_bus, a_busy_device_says_so_on_standard_error) {
    usb_faults faults;
    faults.busy = true;
    start({usb_device{}}, faults);
    quorl_run r = run({"--set", "ONLY_B"});
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_EQ(
        r.err,
        "libch341dll: the CH341 on bus 3 address 5 is busy: another program has claimed it\n");
    expect_bus({});
}

// A block that stalls part way: the count is what reached the chip, the halt is cleared, and
// nothing else follows (only a connection's first transfer is tried again).
struct stall_case {
    size_t bytes_before; // of the stalled transfer's 4,229
    unsigned sent;       // data bytes of the frame that reached the chip
};

std::string stall_name(const stall_case& c) { return "after" + std::to_string(c.bytes_before); }

void PrintTo(const stall_case& c, std::ostream* out) { *out << stall_name(c); }

class bridge_stall : public bridge_bus, public ::testing::WithParamInterface<stall_case> {};

TEST_P(bridge_stall, a_stalled_block_ends_the_frame_with_an_honest_count) {
    const stall_case c = GetParam();
    usb_faults faults;
    faults.stall_out = 2 + 11; // the two control bytes, then the 11th block
    faults.bytes_before = c.bytes_before;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "0,0,255"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(10) + "failed: " + std::to_string(c.sent) +
                         " of 960000 bytes sent.\r\n" + closed);
    EXPECT_EQ(r.status, 0);
    bytes frame = filled_frame(0x001F);
    std::vector<usb_event> stream = frame_start();
    frame_writes(bytes(frame.begin(), frame.begin() + 11 * 4096), &stream);
    stream.back().bytes.resize(c.bytes_before);
    stream.push_back(clear_halt(0x02));
    expect_bus(stream);
    // The board holds exactly the bytes the count says reached the chip.
    expect_board(0, bytes(frame.begin(), frame.begin() + c.sent));
    EXPECT_EQ(emulator_releases(), 1u);
}

INSTANTIATE_TEST_SUITE_P(cuts, bridge_stall,
                         ::testing::Values(stall_case{0, 40960}, stall_case{1, 40960},
                                           stall_case{32, 40991}, stall_case{100, 41056},
                                           stall_case{4228, 45055}),
                         [](const ::testing::TestParamInfo<stall_case>& info) {
                             return stall_name(info.param);
                         });

// A board that holds the bus: the transfer times out instead of hanging the program.
TEST_F(bridge_bus, a_hung_transfer_times_out) {
    usb_faults faults;
    faults.hang_out = 2 + 3;
    faults.bytes_before = 64;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "255,255,255"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(2) +
                         "failed: 8254 of 960000 bytes sent.\r\n" + closed);
    std::vector<usb_event> stream = frame_start();
    frame_writes(bytes(3 * 4096, 0xFF), &stream);
    stream.back().bytes.resize(64);
    expect_bus(stream);
    expect_board(0, bytes(8254, 0xFF));
}

TEST_F(bridge_bus, an_unplugged_device_fails_the_frame_and_still_closes) {
    usb_faults faults;
    faults.unplug_out = 2 + 5;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "0,0,0"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(4) +
                         "failed: 16384 of 960000 bytes sent.\r\n" + closed);
    EXPECT_EQ(r.status, 0);
    std::vector<usb_event> stream = frame_start();
    frame_writes(bytes(4 * 4096, 0), &stream);
    expect_bus(stream);
}

// After a failed transfer the chip is switched to MEM mode again before the next one. The
// first transfer stalls after its command byte crossed, so it is not tried again: the chip
// would take a second command byte for data.
TEST_F(bridge_bus, a_failed_transfer_is_followed_by_a_mode_switch) {
    usb_faults faults;
    faults.stall_out = 1; // the address-clear byte 0x02
    faults.bytes_before = 1;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "1,1,1"});
    EXPECT_EQ(r.out, opened + "Can not clear the frame address!\r\n" + closed);
    expect_bus({version_request(),
                mode_switch(),
                {usb_bulk_out, {0xA7}},
                clear_halt(0x02),
                mode_switch(),
                control_byte(0x00)});
    // The cut-off packet carried no data: the board saw only the second byte.
    expect_board(0, {}, 0x00);
    EXPECT_EQ(emulator_chip(0).address, 0u) << "the address was never cleared";
}

env_list with(env_list env, const std::string& name, const std::string& value) {
    env.emplace_back(name, value);
    return env;
}

// The init pulse is opt-in: QUORL_BRIDGE_INIT=1, and nothing else, sends 40 B1 after the mode
// switch, once per connection; the board it resets is then cleared and filled as ever.
TEST_F(bridge_bus, the_init_pulse_is_sent_only_when_asked_for) {
    for (const char* value : {"1", "0", "yes", ""}) {
        SCOPED_TRACE(value);
        bool asked = std::string(value) == "1";
        start({left_mid_frame()});
        quorl_run r = run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE,
                                with(emulator_env(), "QUORL_BRIDGE_INIT", value));
        EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
        std::vector<usb_event> stream = frame_connection(filled_frame(0x80C2));
        if (asked) stream.insert(stream.begin() + 2, init_pulse());
        expect_bus(stream);
        expect_board(0, filled_frame(0x80C2));
        EXPECT_EQ(emulator_chip(0).resets, asked ? 1u : 0u);
        emulator_stop();
    }
}

// A failed transfer brings the mode switch again, never the pulse: it would reset the board
// in the middle of what the program is doing.
TEST_F(bridge_bus, the_init_pulse_comes_once_per_connection) {
    usb_faults faults;
    faults.stall_out = 1;
    faults.bytes_before = 1;
    start({usb_device{}}, faults);
    quorl_run r = run_quorl(work, {"--fill", "1,1,1"}, QUORL_BRIDGE,
                            with(emulator_env(), "QUORL_BRIDGE_INIT", "1"));
    EXPECT_EQ(r.out, opened + "Can not clear the frame address!\r\n" + closed);
    expect_bus({version_request(),
                mode_switch(),
                init_pulse(),
                {usb_bulk_out, {0xA7}},
                clear_halt(0x02),
                mode_switch(),
                control_byte(0x00)});
    EXPECT_EQ(emulator_chip(0).resets, 1u);
}

TEST_F(bridge_bus, a_refused_mode_switch_sends_no_data) {
    usb_faults faults;
    faults.refuse_mode = 1;
    start({usb_device{}}, faults);
    quorl_run r = run({"--set", "ONLY_R"});
    EXPECT_EQ(r.out, opened + "Can not set the display attribute!\r\n" + closed);
    expect_bus({version_request(), mode_switch()});
    EXPECT_EQ(emulator_chip(0).mode, 0x00) << "the chip stays in EPP mode";
}

// A halt stays in the device until it is cleared, over every program: the run that met it
// clears it, so the next run is a normal one, with its two control transfers and nothing more.
TEST_F(bridge_bus, a_stalled_run_leaves_no_halt_for_the_next) {
    usb_faults faults;
    faults.stall_out = 2 + 11;
    faults.bytes_before = 100;
    start({usb_device{}}, faults);
    quorl_run first = run({"--fill", "0,0,255"});
    EXPECT_EQ(first.out, opened + "\r\n\r\nfilling" + dots(10) +
                             "failed: 41056 of 960000 bytes sent.\r\n" + closed);
    size_t before = emulator_bus().size();
    quorl_run second = run({"--fill", "0,0,255"});
    EXPECT_EQ(second.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    EXPECT_EQ(second.err, "");
    std::vector<usb_event> all = emulator_bus();
    all.erase(all.begin(), all.begin() + static_cast<long>(before));
    expect_stream(all, frame_connection(filled_frame(0x001F)));
    // The second run's clear pulse restarted the frame the first one left at 41,056 bytes.
    expect_board(0, filled_frame(0x001F));
}

// A halt an earlier program left (killed, or another tool) meets the connection's first
// transfer: it is cleared and that transfer, of which nothing moved, goes once more.
TEST_F(bridge_bus, a_halt_left_before_the_connection_is_cleared_and_the_first_transfer_retried) {
    usb_faults faults;
    faults.halted = true;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "128,25,22"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    EXPECT_EQ(r.err, "");
    std::vector<usb_event> stream = {version_request(), mode_switch(), stalled_out(),
                                     clear_halt(0x02)};
    std::vector<usb_event> rest = frame_connection(filled_frame(0x80C2));
    stream.insert(stream.end(), rest.begin() + 2, rest.end());
    expect_bus(stream);
    expect_board(0, filled_frame(0x80C2));
}

// Once only: a retry that stalls as well fails the call, as any stall does.
TEST_F(bridge_bus, the_first_transfer_is_retried_once) {
    usb_faults faults;
    faults.halted = true;
    faults.stall_out = 2; // the retry
    start({usb_device{}}, faults);
    quorl_run r = run({"--set", "ONLY_G"});
    EXPECT_EQ(r.out, opened + "Can not set the display attribute!\r\n" + closed);
    expect_bus({version_request(), mode_switch(), stalled_out(), clear_halt(0x02), stalled_out(),
                clear_halt(0x02)});
}

// Indexes past the 16 the library serves fail as every other open does: with one line saying why.
TEST_F(bridge_bus, an_index_out_of_range_says_so) {
    for (const char* index : {"16", "17", "4294967295"}) {
        SCOPED_TRACE(index);
        start();
        quorl_run r = run_other_program(QUORL_BRIDGE_DRIVER, work, {std::string("open:") + index},
                                        QUORL_BRIDGE, emulator_env());
        EXPECT_EQ(r.out, std::string("open ") + index + " failed\n");
        EXPECT_EQ(r.err, std::string("libch341dll: device index ") + index +
                             " is out of range: this library serves indexes 0 to 15\n");
        EXPECT_EQ(r.status, 0);
        expect_bus({});
        emulator_stop();
    }
}

// Two bridges in one process, each with its own handle, name and transfers; closing one leaves
// the other working. Which of them is index 0 is libusb's order, so the names tell.
TEST_F(bridge_bus, two_devices_side_by_side) {
    usb_device other;
    other.port = 3;
    other.address = 6;
    other.version = 0x20;
    start({usb_device{}, other});
    quorl_run r =
        run_other_program(QUORL_BRIDGE_DRIVER, work,
                          {"open:0", "open:1", "name:0", "name:1", "write:0:4096", "write:1:4096",
                           "close:0", "write:1:100", "write:0:10", "name:0", "close:1"},
                          QUORL_BRIDGE, emulator_env());
    const std::string other_name = "CH341A (chip version 0x20) 1a86:5512 on bus 3 port 3 address 6";
    bool first_is_index_0 = r.out.find(std::string("name 0 ") + device_name) != std::string::npos;
    const std::string& name0 = first_is_index_0 ? device_name : other_name;
    const std::string& name1 = first_is_index_0 ? other_name : device_name;
    EXPECT_EQ(r.out, "open 0 ok\nopen 1 ok\nname 0 " + name0 + "\nname 1 " + name1 +
                         "\nwrite 0 ok 4096\nwrite 1 ok 4096\nclose 0\nwrite 1 ok 100\n"
                         "write 0 fail 0\nname 0 none\nclose 1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    bytes zeroes(4096, 0xA0), ones(4096, 0xA1);
    expect_stream(emulator_device_bus(first_is_index_0 ? 0 : 1),
                  {version_request(), mode_switch(), mem_write(0, zeroes.data(), 4096)});
    expect_stream(emulator_device_bus(first_is_index_0 ? 1 : 0),
                  {version_request(), mode_switch(), mem_write(0, ones.data(), 4096),
                   mem_write(0, ones.data(), 100)});
    expect_board(first_is_index_0 ? 0 : 1, zeroes);
    expect_board(first_is_index_0 ? 1 : 0, bytes(4196, 0xA1));
    EXPECT_EQ(emulator_claims(), 2u);
    EXPECT_EQ(emulator_releases(), 2u);
}

quorl_run drive(const std::string& work, const std::vector<std::string>& calls) {
    return run_other_program(QUORL_BRIDGE_DRIVER, work, calls, QUORL_BRIDGE, emulator_env());
}

// A program listing the boards asks every index: told to keep quiet, the bridge explains none
// of the absent ones, and says so again once told.
TEST_F(bridge_bus, a_quiet_bridge_explains_no_open_that_fails) {
    start();
    quorl_run r = drive(work, {"quiet:1", "open:1", "open:0", "close:0", "quiet:0", "open:1"});
    EXPECT_EQ(r.out, "quiet 1 was 0\nopen 1 failed\nopen 0 ok\nclose 0\nquiet 0 was 1\nopen 1 "
                     "failed\n");
    EXPECT_EQ(r.err, "libch341dll: no CH341 in parallel mode (1a86:5512 or 4348:5512) at index "
                     "1; 1 found\n");
}

// The optional entries as the vendor's header has them: the chip version of an open device, 0
// for one that is not open; timeouts only for an open device; CH341GetDrvVersion as it was.
TEST_F(bridge_bus, the_chip_version_comes_from_the_chip) {
    for (uint8_t version : {0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(version));
        usb_device device;
        device.version = version;
        start({device});
        quorl_run r = drive(work, {"version:0", "timeout:0:100:100", "open:0", "version:0",
                                   "version:1", "timeout:0:100:100", "close:0", "version:0"});
        char hex[3];
        snprintf(hex, sizeof hex, "%x", version);
        EXPECT_EQ(r.out, std::string("version 0 0\ntimeout 0 fail\nopen 0 ok\nversion 0 ") + hex +
                             "\nversion 1 0\ntimeout 0 ok\nclose 0\nversion 0 0\n");
        EXPECT_EQ(r.err, "");
        expect_bus({version_request()});
        emulator_stop();
    }
}

// The pins, as the status command reads them: the chip's outputs as it last drove them, and
// what the board holds low. Bits as CH341GetStatus numbers them.
struct status_case {
    const char* name;
    uint32_t held_low;
    std::vector<std::string> before; // calls before the status read
    const char* pins;
};

void PrintTo(const status_case& c, std::ostream* out) { *out << c.name; }

class bridge_status : public bridge_bus, public ::testing::WithParamInterface<status_case> {};

TEST_P(bridge_status, the_status_reads_the_pins) {
    const status_case c = GetParam();
    usb_device device;
    device.held_low = c.held_low;
    start({device});
    std::vector<std::string> calls = {"open:0"};
    calls.insert(calls.end(), c.before.begin(), c.before.end());
    calls.push_back("status:0");
    quorl_run r = drive(work, calls);
    std::string expected = "open 0 ok\n";
    for (const std::string& call : c.before)
        expected += call == "write:0:1" ? "write 0 ok 1\n" : call == "close:0" ? "close 0\n" : "";
    expected += c.pins ? std::string("status 0 ok ") + c.pins + "\n" : "status 0 fail\n";
    EXPECT_EQ(r.out, expected);
    std::vector<usb_event> bus = emulator_bus();
    if (c.pins) {
        // A0 out, its three bytes in, and nothing after them: the mode is not touched.
        ASSERT_GE(bus.size(), 2u);
        EXPECT_EQ(bus[bus.size() - 2], status_request());
        uint32_t pins = static_cast<uint32_t>(strtoul(c.pins, nullptr, 16));
        EXPECT_EQ(bus.back(), status_answer(pins));
    }
}

INSTANTIATE_TEST_SUITE_P(
    pins, bridge_status,
    ::testing::Values(
        // Inputs and strobes high, D7-D0 low, as after reset.
        status_case{"idle", 0, {}, "c3ef00"},
        // A byte at address 0 leaves its value on D7-D0 and A0 (ADDRS#, bit 15) low.
        status_case{"after_a_write", 0, {"write:0:1"}, "c36fa0"},
        status_case{"wait_held_low", usb_pin_wait, {}, "c3cf00"},
        status_case{"reset_held_low", usb_pin_reset, {}, "c2ef00"},
        status_case{"error_and_select_low", usb_pin_err | usb_pin_slct, {}, "c3e600"},
        status_case{"not_open", 0, {"close:0"}, nullptr}),
    [](const ::testing::TestParamInfo<status_case>& info) { return info.param.name; });

// A board that holds WAIT# low: the chip NAKs every strobe, so a write or a read times out
// (after 1 s unless the program set its own timeouts) instead of hanging, and nothing reaches
// the board. The status still answers, and shows why.
TEST_F(bridge_bus, a_board_holding_wait_low_times_out) {
    usb_device device;
    device.held_low = usb_pin_wait;
    start({device});
    quorl_run r = run({"--set", "ONLY_B"});
    EXPECT_EQ(r.out, opened + "Can not set the display attribute!\r\n" + closed);
    EXPECT_EQ(r.err, "");
    expect_bus({version_request(), mode_switch(), {usb_bulk_out, {}}});
    expect_board(0, {}, 0x00);
    emulator_stop();
    start({device});
    quorl_run d = drive(work, {"open:0", "timeout:0:20:20", "write:0:10", "read:0:10", "status:0"});
    EXPECT_EQ(d.out,
              "open 0 ok\ntimeout 0 ok\nwrite 0 fail 0\nread 0 fail 0\nstatus 0 ok c3cf00\n");
    // After each failed transfer the mode is switched again.
    expect_bus({version_request(),
                mode_switch(),
                {usb_bulk_out, {}},
                mode_switch(),
                {usb_bulk_out, {}},
                status_request(),
                status_answer(0xc3cf00)});
    expect_board(0, {}, 0x00);
}

// The lines tshark prints for `file`, one a record, its `fields` apart by tabs; false, with
// what tshark said in *error, when it cannot read the file.
bool tshark_rows(const std::string& work, const std::string& file,
                 const std::vector<std::string>& fields,
                 std::vector<std::vector<std::string>>* rows, std::string* error) {
    std::string command = "tshark -r '" + file + "' -T fields";
    for (const std::string& field : fields) command += " -e " + field;
    command += " 2>'" + work + "/tshark.err'";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
    int status = pclose(out);
    *error = read_file(work + "/tshark.err");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> row(1);
        for (size_t i = at; i < end; ++i)
            if (text[i] == '\t')
                row.emplace_back();
            else
                row.back() += text[i];
        rows->push_back(row);
        at = end + 1;
    }
    return status == 0;
}

unsigned long number(const std::string& text) {
    return text.empty() ? 0 : std::stoul(text, nullptr, 0);
}

// A capture as tshark reads it: each transfer once, as the emulator logs it (a control
// transfer's setup bytes, what crossed the bus of a bulk one), and each completion's status.
struct captured {
    std::vector<usb_event> bus;
    std::vector<long> statuses;
    size_t submissions = 0, unmatched = 0;
};

const std::vector<std::string> capture_fields = {
    "usb.urb_id",        "usb.urb_type",     "usb.transfer_type",          "usb.endpoint_address",
    "usb.urb_status",    "usb.urb_len",      "usb.bmRequestType",          "usb.setup.bRequest",
    "usb.setup.wValue",  "usb.setup.wIndex", "usb.setup.wFeatureSelector", "usb.setup.wEndpoint",
    "usb.setup.wLength", "usb.capdata",      "usb.control.Response"};

captured read_capture(const std::vector<std::vector<std::string>>& rows) {
    captured c;
    std::map<std::string, size_t> pending; // id -> its transfer in c.bus
    for (const std::vector<std::string>& r : rows) {
        if (r.size() != capture_fields.size()) continue;
        bool control = number(r[2]) == 2, in = number(r[3]) & 0x80;
        if (r[1] == "'S'") {
            ++c.submissions;
            usb_event event = {control ? usb_control : in ? usb_bulk_in : usb_bulk_out, {}};
            if (control) {
                unsigned long value = number(r[8].empty() ? r[10] : r[8]);
                unsigned long index = number(r[9].empty() ? r[11] : r[9]);
                unsigned long length = number(r[12]);
                event.bytes = {uint8_t(number(r[6])), uint8_t(number(r[7])), uint8_t(value),
                               uint8_t(value >> 8),   uint8_t(index),        uint8_t(index >> 8),
                               uint8_t(length),       uint8_t(length >> 8)};
            } else if (!in) {
                event.bytes = hex_bytes(r[13]);
            }
            pending[r[0]] = c.bus.size();
            c.bus.push_back(event);
        } else if (r[1] == "'C'") {
            auto found = pending.find(r[0]);
            if (found == pending.end()) {
                ++c.unmatched;
                continue;
            }
            usb_event& event = c.bus[found->second];
            if (event.kind == usb_bulk_out) event.bytes.resize(number(r[5]));
            if (event.kind == usb_bulk_in) event.bytes = hex_bytes(r[13]);
            c.statuses.push_back(std::stol(r[4]));
            pending.erase(found);
        }
    }
    c.unmatched += pending.size();
    return c;
}

// QUORL_BRIDGE_CAPTURE: tshark reads the capture, and it holds every transfer the emulator saw,
// byte for byte, each completed with its status; capturing changes nothing on the bus.
struct capture_case {
    const char* name;
    usb_faults faults;
    std::vector<std::string> driver_calls;       // none: quorl --fill 128,25,22
    std::vector<std::pair<size_t, long>> failed; // transfer, status; every other one 0
};

void PrintTo(const capture_case& c, std::ostream* out) { *out << c.name; }

class bridge_capture : public bridge_bus, public ::testing::WithParamInterface<capture_case> {};

TEST_P(bridge_capture, tshark_reads_what_crossed_the_bus) {
    const capture_case c = GetParam();
    if (system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/deps all installs it)";
    start({usb_device{}}, c.faults);
    std::string file = work + "/bus.pcap";
    env_list env = with(emulator_env(), "QUORL_BRIDGE_CAPTURE", file);
    quorl_run r =
        c.driver_calls.empty()
            ? run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE, env)
            : run_other_program(QUORL_BRIDGE_DRIVER, work, c.driver_calls, QUORL_BRIDGE, env);
    EXPECT_EQ(r.err, "");
    std::vector<std::vector<std::string>> rows;
    std::string error;
    ASSERT_TRUE(tshark_rows(work, file, capture_fields, &rows, &error)) << error;
    captured got = read_capture(rows);
    std::vector<usb_event> bus = emulator_bus();
    expect_stream(got.bus, bus);
    EXPECT_EQ(got.submissions, bus.size());
    EXPECT_EQ(got.unmatched, 0u) << "submissions and completions that do not pair";
    std::vector<long> statuses(bus.size(), 0);
    for (auto [transfer, status] : c.failed) statuses.at(transfer) = status;
    EXPECT_EQ(got.statuses, statuses);
}

usb_faults stalled_at(unsigned transfer, size_t bytes_before) {
    usb_faults faults;
    faults.stall_out = transfer;
    faults.bytes_before = bytes_before;
    return faults;
}

usb_faults hung_at(unsigned transfer, size_t bytes_before) {
    usb_faults faults;
    faults.hang_out = transfer;
    faults.bytes_before = bytes_before;
    return faults;
}

INSTANTIATE_TEST_SUITE_P(
    captures, bridge_capture,
    ::testing::Values(capture_case{"fill", {}, {}, {}},
                      // The 11th block stalls after 100 bytes (-EPIPE), and the halt is cleared.
                      capture_case{"stall", stalled_at(2 + 11, 100), {}, {{14, -32}}},
                      // The third block times out: usbfs cancels it (-ECONNRESET).
                      capture_case{"timeout", hung_at(2 + 3, 64), {}, {{6, -104}}},
                      // Two connections in one program go into the one file.
                      capture_case{
                          "two_connections",
                          {},
                          {"open:0", "write:0:100", "close:0", "open:0", "status:0", "close:0"},
                          {}}),
    [](const ::testing::TestParamInfo<capture_case>& info) { return info.param.name; });

// A second run while a first holds the board: the first is stopped inside its claim, so the
// second surely comes while the interface is claimed; then the first goes on undisturbed.
TEST_F(bridge_bus, a_second_run_while_the_first_holds_the_board_is_busy) {
    usb_faults faults;
    faults.hold_claim = 1;
    start({usb_device{}}, faults);
    quorl_run first;
    std::thread holder([&] { first = run({"--fill", "128,25,22"}); });
    bool held = emulator_wait_held(30);
    quorl_run second;
    if (held) second = run({"--set", "ONLY_B"});
    emulator_let_go();
    holder.join();
    ASSERT_TRUE(held) << "the first run never reached its claim";
    EXPECT_EQ(second.out, cannot_open);
    EXPECT_EQ(
        second.err,
        "libch341dll: the CH341 on bus 3 address 5 is busy: another program has claimed it\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(first.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    EXPECT_EQ(first.err, "");
    expect_bus(frame_connection(filled_frame(0x80C2)));
    EXPECT_EQ(emulator_claims(), 1u);
    EXPECT_EQ(emulator_releases(), 1u);
    // Its claim went with it: the board is free for the next run.
    quorl_run third = run({"--set", "ONLY_B"});
    EXPECT_EQ(third.out, opened + closed);
}

// As the kernel does, a claim goes with the file that made it, also when the program ends
// without releasing it.
TEST_F(bridge_bus, a_program_that_ends_without_closing_leaves_the_board_free) {
    start();
    quorl_run gone =
        run_other_program(QUORL_BRIDGE_DRIVER, work, {"open:0"}, QUORL_BRIDGE, emulator_env());
    EXPECT_EQ(gone.out, "open 0 ok\n");
    EXPECT_EQ(emulator_releases(), 0u);
    quorl_run r = run({"--set", "ONLY_R"});
    EXPECT_EQ(r.out, opened + closed);
    EXPECT_EQ(r.err, "");
}

} // namespace

// Reads, which no quorl command makes: per chunk [AC n] out, then n bytes in; n at most 31,
// or 224 from chip version 0x20 on.
TEST_F(bridge_bus, reads_go_in_chunks_the_chip_version_allows) {
    const std::pair<uint8_t, size_t> cases[] = {{0x10, 31}, {0x20, 224}, {0x30, 224}};
    for (auto [version, chunk] : cases) {
        SCOPED_TRACE(int(version));
        usb_device device;
        device.version = version;
        start({device});
        quorl_run r =
            run_other_program(QUORL_BRIDGE_PROBE, work, {"500"}, QUORL_BRIDGE, emulator_env());
        std::vector<usb_event> bus = emulator_bus();
        ASSERT_GE(bus.size(), 2u);
        EXPECT_EQ(bus[0], version_request());
        EXPECT_EQ(bus[1], mode_switch());
        std::string shown = "ok 500";
        size_t at = 2;
        for (size_t done = 0; done < 500; done += chunk, at += 2) {
            size_t n = std::min<size_t>(chunk, 500 - done);
            ASSERT_LT(at + 1, bus.size());
            EXPECT_EQ(bus[at], (usb_event{usb_bulk_out, {0xAC, static_cast<uint8_t>(n)}}));
            EXPECT_EQ(bus[at + 1].kind, usb_bulk_in);
            EXPECT_EQ(bus[at + 1].bytes.size(), n);
            for (uint8_t b : bus[at + 1].bytes) {
                char hex[4];
                snprintf(hex, sizeof hex, " %02x", b);
                shown += hex;
            }
        }
        EXPECT_EQ(at, bus.size()) << "transfers on the bus";
        // The bytes that came in are the bytes the caller got, in order.
        EXPECT_EQ(r.out, shown + "\n");
        emulator_stop();
    }
}

// QuorlBridgeWait arms libusb's hotplug watch in a session of its own: nothing of it crosses the
// bus, the entries work beside it, and with nothing plugged in or unplugged it times out. A
// plug itself is not emulated: umockdev sends its uevents only from a process under its preload
// library, which the emulator's is not.
TEST_F(bridge_bus, the_wait_puts_nothing_on_the_bus_and_times_out_on_a_quiet_one) {
    start();
    quorl_run r = drive(work, {"wait:0", "open:0", "write:0:10", "wait:200", "close:0", "wait:0"});
    EXPECT_EQ(r.out, "wait 0\nopen 0 ok\nwrite 0 ok 10\nwait 0\nclose 0\nwait 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    bytes data(10, 0xA0);
    expect_bus({version_request(), mode_switch(), mem_write(0, data.data(), 10)});
}
