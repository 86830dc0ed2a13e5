// quorl-probe with our libusb bridge against the emulated CH341: the faults it names (no device,
// a chip strapped for another mode, a kernel driver, no access, a stall, a timeout), what it
// puts on the bus, and --compare of captures of what the bridge put there, edited as a fault
// would edit them, with tshark's editcap where it fits.
#include "bus_check.h"
#include "bus_oracle.h"
#include "capture_read.h"
#include "capture_writer.h"
#include "frames.h"
#include "probe_test.h"
#include "usbmon.h"
#include "wire.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using ::testing::HasSubstr;
using ::testing::Not;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

static bool have(const char* tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// tshark's hex, "a6:00:01" or "a60001", as bytes.
static std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The data bytes that reached the chip at address 0: every A6 packet's data, as far as it
// crossed. The count a failed write must report.
static size_t data_crossed(const std::vector<usb_event>& bus) {
    size_t n = 0;
    for (const usb_event& e : bus)
        for (size_t at = 0; e.kind == usb_bulk_out && at < e.bytes.size(); at += 32)
            if (e.bytes[at] == 0xA6) n += std::min<size_t>(32, e.bytes.size() - at) - 1;
    return n;
}

class probe_bus : public probe_test {
  protected:
    quorl_run chip(const strings& args, const env_list& env = {}) {
        return probe(args, QUORL_BRIDGE, env);
    }
    // Interface 0 of the emulated device in the test bed's sysfs, bound to `driver` ("" none).
    void sysfs_interface(const std::string& driver) {
        const char* root = getenv("UMOCKDEV_DIR");
        ASSERT_NE(root, nullptr);
        fs::path device = fs::path(root) / "sys/devices/pci0000:00/0000:00:14.0/usb3/3-2";
        fs::create_directories(device / "3-2:1.0");
        if (driver.empty()) return;
        fs::path bound = fs::path(root) / "sys/bus/usb/drivers" / driver;
        fs::create_directories(bound);
        fs::create_symlink(bound, device / "3-2:1.0/driver");
    }
};

TEST_F(probe_bus, passes_against_the_chip_and_sends_the_frames_it_names) {
    bus({usb_device{}});
    quorl_run r = chip({"--write"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_of(r.out, "usb"), "ok    usb: 1a86:5512 (release 3.04) at bus 3 port 2 address "
                                     "5: a CH341 in parallel mode (EPP/MEM, or I2C/SPI)");
    EXPECT_EQ(line_of(r.out, "find"), "ok    find: device index 0 is the CH341 at bus 3 port 2 "
                                      "address 5");
    EXPECT_EQ(line_of(r.out, "driver"), "ok    driver: no kernel driver holds interface 3-2:1.0");
    EXPECT_THAT(line_of(r.out, "access"), HasSubstr("ok    access: /dev/bus/usb/003/005 ("));
    EXPECT_EQ(line_of(r.out, "open"), "ok    open: device 0 is open: CH341A3 (chip version 0x30) "
                                      "1a86:5512 on bus 3 port 2 address 5");
    for (const std::string& step : steps_of(r.out))
        EXPECT_THAT(step,
                    ::testing::AnyOf(::testing::EndsWith(" ok"), ::testing::EndsWith(" skip")));
    // What crossed the bus, as the emulator logged it, holds to the protocol, and its frames are
    // the five colours and the bars, whole.
    bus_check c = checked_capture(capture_file(transfers_of(emulator_bus()), usbmon_pcap));
    std::string departures;
    for (const std::string& d : c.departures) departures += d + "\n";
    EXPECT_EQ(departures, "");
    std::vector<std::vector<uint8_t>> frames;
    for (const bus_step& step : c.steps)
        if (step.kind == bus_step::frame) frames.push_back(step.data);
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        std::vector<uint8_t> block = solid_block(probe_colours[i]), whole;
        for (size_t at = 0; at < 960000; at += block.size())
            whole.insert(whole.end(), block.begin(),
                         block.begin() + std::min<size_t>(4096, 960000 - at));
        EXPECT_TRUE(frames[i] == whole) << probe_colours[i].name;
    }
    std::vector<uint8_t> bars;
    std::string error;
    ASSERT_TRUE(bars_frame(&bars, &error)) << error;
    EXPECT_TRUE(frames[5] == bars);
    // And the board took them: the chip was in MEM mode, and the bars are what it holds.
    usb_chip_view board = emulator_chip(0);
    EXPECT_EQ(board.mode, 0x02);
    EXPECT_EQ(board.epp_bytes, 0u);
    EXPECT_TRUE(board.memory == bars);
    EXPECT_EQ(line_of(r.out, "mode again"), "ok    mode again: register 0x25 reads back 0x02, "
                                            "the value the mode switch writes");
    EXPECT_THAT(line_of(r.out, "bus"), HasSubstr("ok    bus: the protocol as our bridge speaks it: "
                                                 "1 connection, chip version 0x30"));
}

TEST_F(probe_bus, no_device_on_the_bus_fails_find_and_open) {
    bus({});
    quorl_run r = chip({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(steps_of(r.out), (strings{"library ok", "find FAIL", "open FAIL"}));
    EXPECT_EQ(line_of(r.out, "find"), "FAIL  find: no CH341 on the USB bus");
    EXPECT_THAT(r.err, HasSubstr("libch341dll: no CH341 in parallel mode"));
    EXPECT_TRUE(emulator_bus().empty());
}

struct strap_case {
    const char* name;
    uint16_t vendor, product;
    int status;
    const char* usb;    // the device's line
    const char* find;   // the find check's line
    const char* advice; // under it
};

TEST_F(probe_bus, a_chip_strapped_for_another_mode_is_named_and_never_opened) {
    const strap_case cases[] = {
        {"serial", 0x1a86, 0x5523, 1,
         "warn  usb: 1a86:5523 (release 3.04) at bus 3 port 2 "
         "address 5: a CH341 strapped for serial mode",
         "FAIL  find: no CH341 in parallel mode: the one device found is a CH341 strapped for "
         "serial mode",
         "quorl needs the CH341 in parallel mode"},
        {"printer", 0x1a86, 0x5584, 1, "warn  usb: 1a86:5584",
         "FAIL  find: no CH341 in parallel mode: the one device found is a CH341 strapped for "
         "printer mode",
         "quorl needs the CH341 in parallel mode"},
        {"CH340", 0x1a86, 0x7523, 1, "warn  usb: 1a86:7523",
         "FAIL  find: no CH341 in parallel mode: the one device found is a CH340",
         "a CH340 cannot drive the board"},
        {"the older vendor ID", 0x4348, 0x5512, 0, "ok    usb: 4348:5512",
         "ok    find: device index 0 is the CH341 at bus 3 port 2 address 5", ""},
    };
    for (const strap_case& c : cases) {
        SCOPED_TRACE(c.name);
        usb_device device;
        device.vendor = c.vendor;
        device.product = c.product;
        bus({device});
        quorl_run r = chip({});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_THAT(line_of(r.out, "usb"), HasSubstr(c.usb));
        EXPECT_THAT(line_of(r.out, "find"), HasSubstr(c.find));
        if (c.status != 0) {
            EXPECT_THAT(advice_of(r.out, "find"), HasSubstr(c.advice));
            EXPECT_EQ(emulator_claims(), 0u);
            EXPECT_TRUE(emulator_bus().empty());
        }
        emulator_stop();
    }
}

// A serial converter of the same maker beside the board changes nothing.
TEST_F(probe_bus, another_device_of_the_vendor_beside_the_chip_is_only_listed) {
    usb_device serial, board;
    serial.product = 0x7523;
    serial.port = 1;
    serial.address = 4;
    bus({serial, board});
    quorl_run r = chip({});
    EXPECT_EQ(r.status, 0) << r.out;
    strings steps = steps_of(r.out);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(std::count(steps.begin(), steps.begin() + 2, "usb warn"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.begin() + 2, "usb ok"), 1);
    EXPECT_EQ(line_of(r.out, "find"), "ok    find: device index 0 is the CH341 at bus 3 port 2 "
                                      "address 5");
}

// The driver named where sysfs shows it, or, with no interface in sysfs, where the chip model's
// kernel binds it and usbfs answers: with its fix. The bridge detaches a bound one for its
// connection and does not bind it again after it.
struct driver_case {
    const char* driver;
    bool bound; // bound by the emulated kernel, not only shown in sysfs
    int status;
    const char *line, *advice;
};

TEST_F(probe_bus, a_kernel_driver_holding_interface_0_is_named_from_sysfs_or_usbfs) {
    const driver_case cases[] = {
        {"", false, 0, "ok    driver: no kernel driver holds interface 3-2:1.0", ""},
        {"ch341", false, 0,
         "warn  driver: the kernel's serial driver ch341 holds interface 3-2:1.0",
         "echo 3-2:1.0 | sudo tee /sys/bus/usb/drivers/ch341/unbind"},
        {"usbfs", false, 1, "FAIL  driver: interface 3-2:1.0 is claimed through usbfs",
         "stop that program"},
        {"", true, 0, "ok    driver: no kernel driver holds interface 3-2:1.0", ""},
        {"ch341", true, 0, "warn  driver: the kernel's serial driver ch341 holds interface 3-2:1.0",
         "echo 3-2:1.0 | sudo tee /sys/bus/usb/drivers/ch341/unbind"},
        {"usblp", true, 0, "warn  driver: the kernel driver usblp holds interface 3-2:1.0",
         "echo 3-2:1.0 | sudo tee /sys/bus/usb/drivers/usblp/unbind"},
    };
    std::vector<uint8_t> bars;
    std::string error;
    ASSERT_TRUE(bars_frame(&bars, &error)) << error;
    for (const driver_case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + (c.bound ? ", bound" : ", in sysfs"));
        usb_device device;
        if (c.bound) device.kernel_driver = c.driver;
        bus({device});
        if (!c.bound) sysfs_interface(c.driver);
        quorl_run r = chip(c.bound ? strings{"--write"} : strings{});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_THAT(line_of(r.out, "driver"), HasSubstr(c.line));
        EXPECT_THAT(advice_of(r.out, "driver"), HasSubstr(c.advice));
        if (c.bound) {
            usb_chip_view board = emulator_chip(0);
            EXPECT_EQ(board.kernel_driver, "");
            EXPECT_EQ(board.detaches, *c.driver ? 1u : 0u);
            EXPECT_EQ(board.attaches, 0u);
            EXPECT_EQ(board.mode, 0x02);
            EXPECT_TRUE(board.memory == bars);
        }
        emulator_stop();
    }
}

// Run as a user with no rights to the device node (nobody), where that can be done.
TEST_F(probe_bus, no_access_rights_name_the_fix) {
    if (geteuid() != 0 || !have("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to drop to nobody";
    bus({usb_device{}});
    const char* root = getenv("UMOCKDEV_DIR");
    ASSERT_NE(root, nullptr);
    // The test bed and the run folder open to nobody, as a system's are; the node root's alone.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(root, fs::perms::all, fs::perm_options::add);
    chmod(work.c_str(), 0755);
    chmod((std::string(root) + "/dev/bus/usb/003/005").c_str(), 0600);
    std::string wrapper = path("as-nobody");
    write_file(wrapper,
               "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    setenv("QUORL_TEST_WRAPPER", wrapper.c_str(), 1);
    quorl_run r = chip({});
    unsetenv("QUORL_TEST_WRAPPER");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(line_of(r.out, "access"),
                HasSubstr("FAIL  access: /dev/bus/usb/003/005 (crw------- root:root): this user "
                          "may not open it"));
    EXPECT_THAT(advice_of(r.out, "access"), HasSubstr("udev"));
    EXPECT_THAT(r.err, HasSubstr("libch341dll: permission denied"));
}

// A block that stalls part way (the halt is then cleared), or never completes (the bridge's
// timeout ends it): the frame fails with the count that crossed, the rest are not sent, and
// the chip is read again after it.
struct broken_case {
    const char* name;
    usb_faults faults;
    int halts_cleared;
};

static usb_faults broken(unsigned stall, unsigned hang, size_t before) {
    usb_faults faults;
    faults.stall_out = stall;
    faults.hang_out = hang;
    faults.bytes_before = before;
    return faults;
}

TEST_F(probe_bus, a_transfer_that_stalls_or_hangs_fails_its_frame_with_an_honest_count) {
    const broken_case cases[] = {
        // Transfers well inside the first frame, whatever the bridge sent before it.
        {"a stall", broken(10, 0, 100), 1},
        {"a hang", broken(0, 20, 64), 0},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        bus({usb_device{}}, c.faults);
        quorl_run r = chip({"--write"});
        EXPECT_EQ(r.status, 1) << r.out;
        std::vector<usb_event> log = emulator_bus();
        EXPECT_EQ(line_of(r.out, "frame red"), "FAIL  frame red: the write failed after " +
                                                   std::to_string(data_crossed(log)) +
                                                   " of 960000 bytes");
        EXPECT_THAT(advice_of(r.out, "frame red"),
                    HasSubstr("a stall, a timeout (a board holding WAIT# low)"));
        EXPECT_EQ(line_of(r.out, "frames"),
                  "skip  frames: the remaining frames are not sent after a failed write");
        EXPECT_THAT(line_of(r.out, "version again"), ::testing::Not(::testing::StartsWith("FAIL")));
        EXPECT_THAT(r.out, HasSubstr("quorl-probe: 1 check failed: frame red\n"));
        EXPECT_EQ(std::count(log.begin(), log.end(), clear_halt(0x02)), c.halts_cleared);
        emulator_stop();
    }
}

// A halt an earlier program left: the bridge clears it and sends its first transfer once more,
// and the run passes.
TEST_F(probe_bus, a_halt_left_before_is_cleared_and_the_run_passes) {
    usb_faults faults;
    faults.halted = true;
    bus({usb_device{}}, faults);
    quorl_run r = chip({"--write"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(line_of(r.out, "bars"), ::testing::StartsWith("ok    bars: "));
    std::vector<usb_event> log = emulator_bus();
    EXPECT_EQ(std::count(log.begin(), log.end(), clear_halt(0x02)), 1);
}

// Pins the board holds low, as the status command reads them: each is named before any write,
// and a board that holds WAIT# low makes the first write time out, which the bridge's capture
// shows; the board takes nothing.
struct pins_case {
    const char* name;
    uint32_t held_low;
    bool write;
    int status;
    strings lines;    // "step", then its line's start, pairs
    const char* also; // a line further down, "" none
};

TEST_F(probe_bus, pins_held_low_are_named_and_waits_time_the_writes_out) {
    const char* wait_low = "warn  status: pins 00c3cf00: WAIT# low, RESET# high";
    const pins_case cases[] = {
        {"WAIT# low, reading only",
         usb_pin_wait,
         false,
         0,
         {"status", wait_low, "status again", "warn  status again: pins 00c3cf00: WAIT# low"},
         ""},
        {"WAIT# low, writing",
         usb_pin_wait,
         true,
         1,
         {"status", wait_low, "register",
          "FAIL  register: the control register write failed: nothing reached the chip", "frames",
          "skip  frames: the remaining frames are not sent after a failed write", "bus",
          "ok    bus: the protocol as our bridge speaks it: 1 connection, chip version 0x30, 2 "
          "requests, 5 bulk transfers, 0 frames (0 data bytes), 0 stalls, 1 timeout,"},
         "\nwarn  bus: record 9: the transfer on endpoint 02 cancelled (timed out) after 0 of 2 "
         "bytes\n"},
        {"RESET# low",
         usb_pin_reset,
         false,
         0,
         {"status",
          "warn  status: pins 00c2ef00: WAIT# high, RESET# low, ERR# high, INT# high, SLCT high, "
          "D7-D0 0x00: RESET# low holds the board in reset"},
         ""},
    };
    for (const pins_case& c : cases) {
        SCOPED_TRACE(c.name);
        usb_device device;
        device.held_low = c.held_low;
        bus({device});
        quorl_run r = chip(c.write ? strings{"--write"} : strings{});
        EXPECT_EQ(r.status, c.status) << r.out;
        for (size_t i = 0; i + 1 < c.lines.size(); i += 2)
            EXPECT_THAT(line_of(r.out, c.lines[i]), ::testing::StartsWith(c.lines[i + 1])) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.also));
        if (c.held_low & usb_pin_wait) {
            EXPECT_THAT(advice_of(r.out, "status"),
                        HasSubstr("a write to it fails after the bridge's timeout"));
        }
        if (c.write) {
            EXPECT_THAT(advice_of(r.out, "register"),
                        HasSubstr("a timeout (a board holding WAIT# low)"));
        }
        usb_chip_view board = emulator_chip(0);
        EXPECT_EQ(std::count(board.memory.begin(), board.memory.end(), 0),
                  long(board.memory.size()));
        EXPECT_EQ(board.control, 0);
        emulator_stop();
    }
}

// The mode register read (C0 95), where the chip answers it and where it stalls, and a chip
// that takes the mode switch, ignores it or takes another mode: every write completes on USB,
// and only the register read after them and the board's memory tell the board stayed blank.
struct mode_case {
    const char* name;
    bool reads_registers;
    usb_mode_take take;
    const char *mode_again, *advice;
    uint8_t register_25;
    bool blank;
};

TEST_F(probe_bus, the_mode_register_names_a_switch_the_chip_did_not_take) {
    const char* stalled = "skip  mode again: not supported: the chip stalled the register read "
                          "(C0 95)";
    const char* init = "run again with QUORL_BRIDGE_INIT=1";
    const mode_case cases[] = {
        {"taken", true, mode_taken,
         "ok    mode again: register 0x25 reads back 0x02, the value the mode switch writes", "",
         0x02, false},
        {"taken, the read stalls", false, mode_taken, stalled, "", 0x02, false},
        {"ignored", true, mode_ignored,
         "warn  mode again: register 0x25 reads back 0x00 after the writes, not the mode switch's "
         "0x02",
         init, 0x00, true},
        {"ECP in its place", true, mode_mangled,
         "warn  mode again: register 0x25 reads back 0x03 after the writes, not the mode switch's "
         "0x02",
         init, 0x03, true},
        // With no register read the probe cannot tell: the bars' advice names the next step.
        {"ignored, the read stalls", false, mode_ignored, stalled, "", 0x00, true},
    };
    std::vector<uint8_t> bars;
    std::string error;
    ASSERT_TRUE(bars_frame(&bars, &error)) << error;
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        usb_device device;
        device.reads_registers = c.reads_registers;
        usb_faults faults;
        faults.mode_take = c.take;
        bus({device}, faults);
        quorl_run r = chip({"--write"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(
            line_of(r.out, "mode"),
            c.reads_registers
                ? "ok    mode: register 0x25 reads back 0x00, not yet the mode switch's 0x02: the "
                  "bridge switches the chip before its first write"
                : "skip  mode: not supported: the chip stalled the register read (C0 95)");
        EXPECT_THAT(line_of(r.out, "mode again"), ::testing::StartsWith(c.mode_again));
        EXPECT_THAT(advice_of(r.out, "mode again"), HasSubstr(c.advice));
        EXPECT_THAT(line_of(r.out, "bars"), ::testing::StartsWith("ok    bars: "));
        EXPECT_THAT(advice_of(r.out, "bars"), HasSubstr("A blank board with every write ok: try "
                                                        "QUORL_BRIDGE_INIT=1"));
        usb_chip_view board = emulator_chip(0);
        EXPECT_EQ(board.mode, c.register_25);
        if (c.blank) {
            EXPECT_EQ(std::count(board.memory.begin(), board.memory.end(), 0),
                      long(board.memory.size()));
            EXPECT_GT(board.epp_bytes, 6 * 960000u);
        } else {
            EXPECT_TRUE(board.memory == bars);
            EXPECT_EQ(board.epp_bytes, 0u);
        }
        emulator_stop();
    }
}

// The version request's answer, in the open line, before and after the writes, and in the
// capture; a version the vendor's header does not name only warns.
struct version_case {
    uint8_t version;
    const char *hex, *verdict, *named; // named: after the version in the version check's line
};

TEST_F(probe_bus, the_chip_version_is_named) {
    const version_case cases[] = {
        {0x10, "0x10", "ok    ", ": CH341"},
        {0x20, "0x20", "ok    ", ": CH341A"},
        {0x30, "0x30", "ok    ", ": CH341A3"},
        {0x40, "0x40", "warn  ", ", which the vendor's header does not name"},
    };
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.hex);
        usb_device device;
        device.version = c.version;
        bus({device});
        quorl_run r = chip({});
        EXPECT_EQ(r.status, 0) << r.out;
        std::string version = std::string("chip version ") + c.hex;
        EXPECT_THAT(line_of(r.out, "open"), HasSubstr(version));
        if (*c.verdict == 'o') {
            EXPECT_THAT(line_of(r.out, "open"),
                        HasSubstr(std::string(c.named + 2) + " (" + version));
        }
        for (const char* step : {"version", "version again"})
            EXPECT_EQ(line_of(r.out, step),
                      c.verdict + std::string(step) + ": " + version + c.named);
        EXPECT_THAT(line_of(r.out, "bus"), HasSubstr("1 connection, " + version + ","));
        emulator_stop();
    }
}

// --compare of what the bridge put on the bus for quorl --fill, as each capture format records
// it, and as faults would change it.
class probe_compare : public probe_bus {
  protected:
    // The emulator's log of one quorl --fill through the bridge.
    std::vector<wire_transfer> fill() {
        bus({usb_device{}});
        quorl_run r = run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE, emulator_env());
        EXPECT_EQ(r.status, 0);
        std::vector<wire_transfer> t = transfers_of(emulator_bus());
        emulator_stop();
        return t;
    }
    std::string capture(const char* name, const std::vector<wire_transfer>& t,
                        capture_kind kind = usbmon_pcap, const capture_options& options = {}) {
        std::string file = path(name);
        write_file(file, capture_file(t, kind, options));
        return file;
    }
    quorl_run compare(const strings& files) {
        strings args = {"--compare"};
        args.insert(args.end(), files.begin(), files.end());
        return run_other_program(QUORL_PROBE, work, args, "");
    }
};

TEST_F(probe_compare, a_fill_agrees_in_every_capture_format) {
    std::vector<wire_transfer> t = fill();
    const std::pair<capture_kind, const char*> kinds[] = {
        {usbmon_pcap, "pcap, usbmon (link type 220)"},
        {usbmon_pcap_big, "pcap, usbmon (link type 220)"},
        {usbmon_pcap_189, "pcap, usbmon (link type 189)"},
        {usbmon_pcapng, "pcapng, usbmon (link type 220)"},
        {usbpcap_pcap, "pcap, USBPcap (link type 249)"},
        {usbpcap_pcapng, "pcapng, USBPcap (link type 249)"},
    };
    for (auto [kind, format] : kinds) {
        SCOPED_TRACE(format);
        std::string file = capture("fill.cap", t, kind);
        quorl_run r = compare({file});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "ok    capture: " + file + ": " + format +
                             ", 478 records\n"
                             "ok    protocol: " +
                             file +
                             " (device 5 on bus 3): the protocol as our "
                             "bridge speaks it: 1 connection, chip version 0x30, 2 requests, 237 "
                             "bulk transfers, 1 frame (960000 data bytes), 0 stalls, 0 timeouts, 0 "
                             "halts cleared, 0 retries\n"
                             "quorl-probe: every check passed\n");
    }
    // Two drivers' captures of the same packets in other transfers agree.
    capture_options split;
    split.split = 1024;
    quorl_run r =
        compare({capture("linux.pcap", t), capture("windows.pcapng", t, usbpcap_pcapng, split)});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("ok    compare: " + path("linux.pcap") + " and " +
                                 path("windows.pcapng") +
                                 " agree: the same 5 steps, every frame "
                                 "byte for byte and block for block\n"));
}

// Only a plain file is read: a folder, a FIFO or a device is refused before it is opened (a FIFO
// would wait for a writer, /dev/zero never ends), with one line and no crash.
TEST_F(probe_compare, what_is_no_capture_file_is_refused_with_one_line) {
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {work, "a folder, not a capture file"},
        {fifo, "not a plain file (a FIFO, a socket or a device): give a capture file"},
        {"/dev/zero", "not a plain file (a FIFO, a socket or a device): give a capture file"},
        {path("missing.pcap"), "cannot open " + path("missing.pcap")},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        quorl_run r = compare({file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "FAIL  capture: " + file + ": " + reason +
                             "\nquorl-probe: 1 check failed: capture\n");
    }
}

// A snap length that cut the frame's transfers: the sizes go unchecked, with a warning.
TEST_F(probe_compare, a_capture_cut_by_its_snap_length_passes_with_a_warning) {
    capture_options cut;
    cut.snap = 64 + 1024;
    std::string file = capture("cut.pcap", fill(), usbmon_pcap, cut);
    quorl_run r = compare({file});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("warn  protocol: " + file +
                                 " (device 5 on bus 3): record 9: capture cut at 1024 bytes: "
                                 "sizes unchecked (235 transfers cut by the capture's snap "
                                 "length)\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("FAIL")));
}

// --expect holds each frame to the one meant: a capture that lost a whole block is still the
// protocol, and only the frame meant tells it.
TEST_F(probe_compare, every_frame_is_held_to_the_one_meant) {
    std::vector<wire_transfer> t = fill();
    std::vector<wire_transfer> lost = t;
    lost.erase(lost.begin() + 4);
    capture_options snap;
    snap.snap = 64 + 1024;
    std::string whole = capture("whole.pcap", t), short_one = capture("lost.pcap", lost),
                cut = capture("cut.pcap", t, usbmon_pcap, snap), meant = path("meant.bin");
    write_file(meant, std::string(960000 / 2, '\0'));
    std::vector<uint8_t> frame = filled_frame(0x80C2);
    write_file(path("fill.bin"), std::string(frame.begin(), frame.end()));
    struct expect_case {
        std::string file;
        strings expect;
        int status;
        std::string line; // the expect step's first
    } cases[] = {
        {whole,
         {"fill:128,25,22"},
         0,
         "ok    expect: " + whole +
             ": 1 frame, each the one meant byte for byte, in as many "
             "blocks"},
        {whole, {"frame", path("fill.bin")}, 0, "ok    expect: " + whole + ": 1 frame, each"},
        {short_one,
         {"fill:128,25,22"},
         1,
         "FAIL  expect: " + short_one + ": frame 1 (record 9): 955904 data bytes, meant 960000"},
        {whole,
         {"fill:0,0,0"},
         1,
         "FAIL  expect: " + whole +
             ": frame 1 (record 9): byte 0 (pixel 0: row 0, column 0) is "
             "C2, meant 00"},
        {whole,
         {"frame", meant},
         1,
         "FAIL  expect: " + whole +
             ": frame 1 (record 9): byte 0 (pixel 0: row 0, column 0) is "
             "C2, meant 00"},
        {cut,
         {"fill:128,25,22"},
         0,
         "warn  expect: " + cut +
             ": frame 1: cut by the capture's snap length, not held to the "
             "one meant"},
    };
    for (const expect_case& c : cases) {
        SCOPED_TRACE(c.expect.back());
        strings args = {c.file, "--expect"};
        args.insert(args.end(), c.expect.begin(), c.expect.end());
        quorl_run r = compare(args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_THAT(line_of(r.out, "expect"), ::testing::StartsWith(c.line)) << r.out;
    }
    // The lost block is counted too.
    EXPECT_THAT(compare({short_one, "--expect", "fill:128,25,22"}).out,
                HasSubstr("FAIL  expect: " + short_one +
                          ": frame 1 (record 9): 234 blocks, meant 235: a block is missing\n"));
    for (const strings& wrong : {strings{"fill:256,0,0"}, strings{"fill:1,2"}, strings{"frame"},
                                 strings{"frame", work}, strings{"frame", path("missing.bin")}})
        EXPECT_EQ(compare({whole, "--expect", wrong[0], wrong.size() > 1 ? wrong[1] : ""}).status,
                  2);
}

struct compare_edit {
    const char* name;
    void (*edit)(std::vector<wire_transfer>*);
    const char* departure; // the protocol check's line
    const char* compared;  // where it departs from the capture it was edited from
};

TEST_F(probe_compare, edited_captures_name_each_departure) {
    std::vector<wire_transfer> t = fill();
    const compare_edit cases[] = {
        {"a changed block size",
         [](std::vector<wire_transfer>* s) {
             // The frame in blocks of 2,048, in packets of the same layout.
             std::vector<uint8_t> data;
             for (size_t i = 4; i < s->size(); ++i)
                 for (size_t at = 0; at < (*s)[i].bytes.size(); at += 32)
                     data.insert(data.end(), (*s)[i].bytes.begin() + at + 1,
                                 (*s)[i].bytes.begin() + std::min((*s)[i].bytes.size(), at + 32));
             s->resize(4);
             for (size_t at = 0; at < data.size(); at += 2048)
                 s->push_back(
                     {usb_bulk_out,
                      mem_write(0, data.data() + at, std::min<size_t>(2048, data.size() - at))
                          .bytes,
                      {},
                      0,
                      SIZE_MAX});
         },
         "FAIL  protocol: %s (device 5 on bus 3): record 9: frame 1: block 0 (data bytes 0 on) is "
         "2048 bytes, not 4096",
         "FAIL  compare: frame 1 (%o record 9, %s record 9): block 0 is 4096 bytes in %o, 2048 "
         "in %s"},
        {"a missing mode switch", [](std::vector<wire_transfer>* s) { s->erase(s->begin() + 1); },
         "FAIL  protocol: %s (device 5 on bus 3): record 3: MEM data before the mode switch",
         "FAIL  compare: step 2: %o has record 3, 40 9A 2525 0202, %s has record 3, register 02"},
        {"an extra request",
         [](std::vector<wire_transfer>* s) {
             s->insert(s->begin() + 2,
                       {usb_control, {0x40, 0xA1, 0, 0, 0, 0, 0, 0}, {}, 0, SIZE_MAX});
         },
         "FAIL  protocol: %s (device 5 on bus 3): record 5: an extra request 40 A1 0000 0000",
         "FAIL  compare: step 3: %o has record 5, register 02, %s has record 5, 40 A1 0000 0000"},
    };
    std::string original = capture("original.pcap", t);
    for (const compare_edit& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wire_transfer> edited = t;
        c.edit(&edited);
        std::string file = capture("edited.pcap", edited);
        auto fill_in = [&](std::string text) {
            for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, file);
            for (size_t at; (at = text.find("%o")) != std::string::npos;)
                text.replace(at, 2, original);
            return text;
        };
        quorl_run r = compare({file});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, HasSubstr("\n" + fill_in(c.departure))) << r.out;
        r = compare({original, file});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, HasSubstr("\n" + fill_in(c.compared))) << r.out;
    }
}

// editcap drops the mode switch's two records from a capture; its pcapng output, read back,
// shows the data before the switch.
TEST_F(probe_compare, a_mode_switch_that_editcap_removed_is_named) {
    if (!have("editcap")) GTEST_SKIP() << "no editcap (wireshark-common)";
    std::string original = capture("original.pcap", fill());
    std::string edited = path("edited.pcapng");
    std::string command = "editcap " + original + " " + edited + " 3 4 >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    quorl_run r = compare({edited});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("ok    capture: " + edited +
                                 ": pcapng, usbmon (link type 220), "
                                 "476 records\n"));
    EXPECT_THAT(r.out, HasSubstr("record 3: MEM data before the mode switch (40 9A 2525 0202)"));
}

// tshark reads the test's captures as the probe does: every record's kind, endpoint, lengths
// and status where Wireshark's own dissector finds them, and the bytes of every bulk OUT
// submission.
static std::string tshark(const std::string& file, const char* fields, const std::string& out) {
    std::string command =
        "tshark -r " + file + " -T fields " + fields + " > " + out + " 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return read_file(out);
}

// The bytes of every bulk OUT submission in a capture, one transfer a line, as tshark reads them.
static std::vector<std::vector<uint8_t>> tshark_bulk_out(const std::string& file,
                                                         const std::string& out) {
    std::string data = tshark(file,
                              "-Y 'usb.endpoint_address == 0x02 && usb.capdata' -e "
                              "usb.capdata",
                              out);
    std::vector<std::vector<uint8_t>> lines;
    std::istringstream in(data);
    for (std::string line; std::getline(in, line);) lines.push_back(from_hex(line));
    return lines;
}

// What each record of a capture of `t` holds, one line a record, as tshark prints the fields.
static std::string usbmon_fields(const std::vector<wire_transfer>& t) {
    std::string lines;
    for (const wire_transfer& w : t) {
        bool control = w.kind == usb_control, in = control && (w.bytes[0] & 0x80);
        std::string kind = control ? "0x02\t" + std::string(in ? "0x80" : "0x00") : "0x03\t0x02";
        std::string asked = std::to_string(control ? w.bytes[6] : w.bytes.size());
        std::string sent = control ? "0" : asked;
        std::string came = in ? std::to_string(w.answer.size()) : "0";
        lines += "'S'\t" + kind + "\t" + asked + "\t" + sent + "\t-115\n";
        lines += "'C'\t" + kind + "\t" +
                 (in        ? came
                  : control ? "0"
                            : asked) +
                 "\t" + came + "\t0\n";
    }
    return lines;
}

static std::string usbpcap_fields(const std::vector<wire_transfer>& t) {
    std::string lines;
    for (const wire_transfer& w : t) {
        bool control = w.kind == usb_control, in = control && (w.bytes[0] & 0x80);
        std::string endpoint = control ? (in ? "0x80" : "0x00") : "0x02";
        std::string sent = control ? "8" : std::to_string(w.bytes.size());
        std::string came = in ? std::to_string(w.answer.size()) : "0";
        lines += "0x00\t" + endpoint + "\t" + sent + "\t0x00000000\n";
        lines += "0x01\t" + endpoint + "\t" + came + "\t0x00000000\n";
    }
    return lines;
}

TEST_F(probe_compare, tshark_reads_the_test_captures_alike) {
    if (!have("tshark")) GTEST_SKIP() << "no tshark";
    std::vector<wire_transfer> t = fill();
    for (capture_kind kind : {usbmon_pcap, usbmon_pcap_big, usbmon_pcap_189, usbpcap_pcapng}) {
        SCOPED_TRACE(kind);
        std::string file = capture("fill.cap", t, kind);
        if (kind == usbpcap_pcapng)
            EXPECT_EQ(tshark(file,
                             "-e usb.irp_info.direction -e usb.endpoint_address -e usb.data_len "
                             "-e usb.usbd_status",
                             path("fields")),
                      usbpcap_fields(t));
        else
            EXPECT_EQ(tshark(file,
                             "-e usb.urb_type -e usb.transfer_type -e usb.endpoint_address -e "
                             "usb.urb_len -e usb.data_len -e usb.urb_status",
                             path("fields")),
                      usbmon_fields(t));
        std::vector<std::vector<uint8_t>> lines = tshark_bulk_out(file, path("data")), expected;
        for (const wire_transfer& w : t)
            if (w.kind == usb_bulk_out) expected.push_back(w.bytes);
        EXPECT_EQ(lines.size(), expected.size());
        EXPECT_TRUE(lines == expected);
    }
}

// The loop a user runs: the bridge's own capture of quorl --fill (QUORL_BRIDGE_CAPTURE), which
// tshark reads and --compare holds to the protocol, and copies of it edited as a capture that
// lost or gained a record, or a driver that sent other block sizes, would be.
class probe_capture_loop : public probe_compare {
  protected:
    std::string bridge_fill(const char* name) {
        std::string file = path(name);
        bus({usb_device{}});
        env_list env = emulator_env();
        env.push_back({"QUORL_BRIDGE_CAPTURE", file});
        quorl_run r = run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        logged = emulator_bus();
        emulator_stop();
        return file;
    }
    std::vector<usb_event> logged; // what the emulator saw cross the bus during the fill
};

TEST_F(probe_capture_loop, the_bridges_capture_of_a_fill_agrees_and_tshark_reads_its_bytes) {
    std::string file = bridge_fill("bridge.pcap");
    quorl_run r = compare({file});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ok    capture: " + file +
                         ": pcap, usbmon (link type 220), 478 records\n"
                         "ok    protocol: " +
                         file +
                         " (device 5 on bus 3): the protocol as our bridge speaks it: 1 "
                         "connection, chip version 0x30, 2 requests, 237 bulk transfers, 1 frame "
                         "(960000 data bytes), 0 stalls, 0 timeouts, 0 halts cleared, 0 retries\n"
                         "quorl-probe: every check passed\n");
    // The bridge's record of the fill and one made from the emulator's log are the same steps.
    std::string emulated = capture("emulated.pcap", transfers_of(logged));
    r = compare({file, emulated});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("ok    compare: " + file + " and " + emulated + " agree"));
    if (!have("tshark")) GTEST_SKIP() << "no tshark (scripts/deps installs it with the suite)";
    std::vector<std::vector<uint8_t>> sent = tshark_bulk_out(file, path("data")), expected;
    for (const usb_event& e : logged)
        if (e.kind == usb_bulk_out) expected.push_back(e.bytes);
    EXPECT_EQ(sent.size(), 237u);
    EXPECT_TRUE(sent == expected) << "tshark shows other bulk bytes than crossed the bus";
    std::string records = tshark(file, "-e frame.number", path("records"));
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 478);
}

// The first bulk OUT transfer of frame data in a usbmon pcap, its submission and completion, cut to
// its first `data` bytes in packets of the same layout: the frame's first block as another driver
// with a smaller block would send it. False when the file has no such transfer.
static bool shorten_first_block(std::string* file, size_t data) {
    auto u32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, file->data() + at, 4);
        return v;
    };
    auto set32 = [&](size_t at, uint32_t v) { memcpy(&(*file)[at], &v, 4); };
    size_t packets = data / ch341_packet_data, rest = data % ch341_packet_data;
    uint32_t length = static_cast<uint32_t>(packets * 32 + (rest ? rest + 1 : 0));
    uint64_t id = 0;
    bool found = false;
    for (size_t at = pcap_file_header_bytes; at + pcap_record_header_bytes <= file->size();) {
        uint32_t captured = u32(at + pcap_record_captured);
        size_t usbmon = at + pcap_record_header_bytes;
        uint8_t type = static_cast<uint8_t>((*file)[usbmon + usbmon_type]);
        bool bulk_out = (*file)[usbmon + usbmon_transfer] == usbmon_bulk &&
                        (*file)[usbmon + usbmon_endpoint] == 0x02;
        uint64_t this_id;
        memcpy(&this_id, file->data() + usbmon + usbmon_id, 8);
        if (bulk_out && !found && type == usbmon_submission &&
            captured > usbmon_header_bytes + length &&
            uint8_t((*file)[usbmon + usbmon_header_bytes]) == ch341_mem_write_addr0) {
            found = true;
            id = this_id;
            // The last packet keeps its command byte and the rest of the data.
            if (rest) (*file)[usbmon + usbmon_header_bytes + packets * 32] = char(0xA6);
            file->erase(usbmon + usbmon_header_bytes + length,
                        captured - usbmon_header_bytes - length);
            set32(usbmon + usbmon_length, length);
            set32(usbmon + usbmon_captured, length);
            set32(at + pcap_record_captured, usbmon_header_bytes + length);
            set32(at + pcap_record_original, usbmon_header_bytes + length);
            captured = usbmon_header_bytes + length;
        } else if (bulk_out && found && type == usbmon_completion && this_id == id) {
            set32(usbmon + usbmon_length, length);
            return true;
        }
        at += pcap_record_header_bytes + captured;
    }
    return false;
}

TEST_F(probe_capture_loop, a_changed_block_size_written_into_the_capture_is_named) {
    std::string original = bridge_fill("original.pcap");
    std::string bytes = read_file(original);
    ASSERT_TRUE(shorten_first_block(&bytes, 2048));
    std::string edited = path("edited.pcap");
    write_file(edited, bytes);
    quorl_run r = compare({edited});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("ok    capture: " + edited +
                                 ": pcap, usbmon (link type 220), 478 records\n"));
    EXPECT_THAT(r.out, HasSubstr("FAIL  protocol: " + edited +
                                 " (device 5 on bus 3): record 9: frame 1: block 0 (data bytes "
                                 "0 on) is 2048 bytes, not 4096"));
    r = compare({original, edited});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("FAIL  compare: frame 1 (" + original + " record 9, " + edited +
                                 " record 9): block 0 is 4096 bytes in " + original + ", 2048 in " +
                                 edited));
}

struct editcap_case {
    const char* name;
    strings commands;      // %o the original, %e the edited copy, %t a scratch file
    const char* departure; // the protocol check's line, "" when the copy alone holds to it
    const char* compared;  // where it departs from the original
};

// editcap's pcapng output numbers its records as the original did, less those it dropped.
TEST_F(probe_capture_loop,
       editcap_copies_of_the_bridges_capture_are_refused_with_the_departure_named) {
    if (!have("editcap") || !have("mergecap"))
        GTEST_SKIP() << "no editcap or mergecap (wireshark-common; scripts/deps installs them)";
    const editcap_case cases[] = {
        {"the mode switch dropped",
         {"editcap %o %e 3 4"},
         "FAIL  protocol: %e (device 5 on bus 3): record 3: MEM data before the mode switch (40 "
         "9A 2525 0202)",
         "FAIL  compare: step 2: %o has record 3, 40 9A 2525 0202, %e has record 3, register 02"},
        {"the clear pulse's first byte dropped",
         {"editcap %o %e 5 6"},
         "FAIL  protocol: %e (device 5 on bus 3): record 7: frame data with no address-clear "
         "pulse before it",
         "FAIL  compare: step 3: %o has record 5, register 02, %e has record 5, register 00"},
        // A version request again in the middle of the frame, as a second program would send.
        {"an extra request in the frame",
         {"editcap -r %o %t.head 1-100", "editcap -r %o %t.request 1-2",
          "editcap -r %o %t.tail 101-478", "mergecap -a -F pcap -w %e %t.head %t.request %t.tail"},
         "FAIL  protocol: %e (device 5 on bus 3): record 103: MEM data before the mode switch",
         "FAIL  compare: %e goes on after step 5 with record 101, C0 5F 0000 0000 (2 bytes)"},
        // A frame may end early (a partial frame), so only the original shows the block missing.
        {"a block dropped from the frame",
         {"editcap %o %e 101 102"},
         "",
         "FAIL  compare: frame 1 (%o record 9, %e record 9): 960000 bytes in %o, 955904 in %e"},
    };
    std::string original = bridge_fill("original.pcap");
    for (const editcap_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = path("edited.pcapng"), scratch = path("scratch.pcap");
        auto fill_in = [&](std::string text) {
            for (auto [mark, with] : {std::pair<const char*, const std::string&>{"%o", original},
                                      {"%e", edited},
                                      {"%t", scratch}})
                for (size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, 2, with);
            return text;
        };
        for (const std::string& command : c.commands)
            ASSERT_EQ(system((fill_in(command) + " >/dev/null 2>&1").c_str()), 0) << command;
        quorl_run r = compare({edited});
        if (*c.departure) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_THAT(r.out, HasSubstr("\n" + fill_in(c.departure))) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
        }
        r = compare({original, edited});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, HasSubstr("\n" + fill_in(c.compared))) << r.out;
        fs::remove(edited);
    }
}
