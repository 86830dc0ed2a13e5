// The real quorl with the real bridge library against an emulated CH341: every byte that
// crosses the bus is checked against a stream built here, independently of the library.
#include "usb_emulator.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

usb_event version_request() { return {usb_control, {0xC0, 0x5F, 0, 0, 0, 0, 2, 0}}; }
usb_event mode_switch() { return {usb_control, {0x40, 0x9A, 0x25, 0x25, 0x02, 0x02, 0, 0}}; }

// A MEM write as the chip wants it: a command byte (A6 address 0, A7 address 1) before
// every 31 data bytes.
usb_event mem_write(int address, const uint8_t* data, size_t size) {
    usb_event event = {usb_bulk_out, {}};
    for (size_t i = 0; i < size; ++i) {
        if (i % 31 == 0) event.bytes.push_back(address == 0 ? 0xA6 : 0xA7);
        event.bytes.push_back(data[i]);
    }
    return event;
}

usb_event control_byte(uint8_t value) { return mem_write(1, &value, 1); }

// The 235 blocks of a frame: 234 of 4,096 bytes and one of 1,536.
void frame_writes(const bytes& frame, std::vector<usb_event>* stream) {
    for (size_t at = 0; at < frame.size(); at += 4096)
        stream->push_back(
            mem_write(0, frame.data() + at, std::min<size_t>(4096, frame.size() - at)));
}

// Where the library connects and switches the chip, then the address-clear pulse.
std::vector<usb_event> frame_start() {
    return {version_request(), mode_switch(), control_byte(0x02), control_byte(0x00)};
}

const char* kind_name(usb_kind kind) {
    return kind == usb_control ? "control" : kind == usb_bulk_out ? "bulk OUT" : "bulk IN";
}

// Compares the whole log, and says where the first difference is.
void expect_bus(const std::vector<usb_event>& expected) {
    std::vector<usb_event> actual = emulator_bus();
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

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

const char* const device_name = "CH341A3 (chip version 0x30) 1a86:5512 on bus 3 port 2 address 5";
const std::string opened = std::string("Open USB->PAR device...\n") + device_name + "\n";
const std::string closed = "closing usb device......\nprogram quit.\n";
const std::string cannot_open = "Can not open device!\nProgram quit.\n";

class BridgeBus : public ::testing::Test {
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
TEST_F(BridgeBus, SetSendsOneControlByte) {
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
        emulator_stop();
    }
}

TEST_F(BridgeBus, TheOlderVendorIdWorksTheSame) {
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

TEST_F(BridgeBus, FillSendsTheWholeFrame) {
    start();
    quorl_run r = run({"--fill", "128,25,22"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    EXPECT_EQ(r.err, "");
    // 128,25,22 in 5-6-5 is 0x80C2, sent low byte first.
    bytes frame(960000);
    for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 0xC2, frame[i + 1] = 0x80;
    std::vector<usb_event> stream = frame_start();
    frame_writes(frame, &stream);
    expect_bus(stream);
    EXPECT_EQ(emulator_claims(), 1u);
    EXPECT_EQ(emulator_releases(), 1u);
}

// A frame of noise, so that a byte out of place anywhere shows.
TEST_F(BridgeBus, DownloadSendsTheFileByteForByte) {
    bytes frame(960000);
    uint32_t x = 12345;
    for (uint8_t& b : frame) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    std::string path = work + "/a.bin";
    write_file(path, std::string(frame.begin(), frame.end()));
    start();
    quorl_run r = run({"--download", path});
    EXPECT_EQ(r.out, opened + "\r\n\r\nDownloading img" + dots(234) + "ok\r\n" + closed);
    std::vector<usb_event> stream = frame_start();
    frame_writes(frame, &stream);
    expect_bus(stream);
}

TEST_F(BridgeBus, NoBridgeOnTheBusIsADeviceThatDoesNotOpen) {
    usb_device serial; // the same maker's serial converter is not a parallel bridge
    serial.product = 0x7523;
    start({serial});
    quorl_run r = run({"--fill", "1,2,3"});
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_EQ(r.err, "libch341dll: no CH341 in parallel mode (1a86:5512 or 4348:5512) at index "
                     "0; 0 found\n");
    EXPECT_EQ(r.status, 0);
    expect_bus({});
}

TEST_F(BridgeBus, ABusyDeviceSaysSoOnStandardError) {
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

// A block that stalls part way: the count is what reached the chip, and nothing follows.
struct stall_case {
    size_t bytes_before; // of the stalled transfer's 4,229
    unsigned sent;       // data bytes of the frame that reached the chip
};

class BridgeStall : public BridgeBus, public ::testing::WithParamInterface<stall_case> {};

TEST_P(BridgeStall, AStalledBlockEndsTheFrameWithAnHonestCount) {
    const stall_case c = GetParam();
    usb_faults faults;
    faults.stall_out = 2 + 11; // the two control bytes, then the 11th block
    faults.bytes_before = c.bytes_before;
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "0,0,255"});
    EXPECT_EQ(r.out, opened + "\r\n\r\nfilling" + dots(10) + "failed: " + std::to_string(c.sent) +
                         " of 960000 bytes sent.\r\n" + closed);
    EXPECT_EQ(r.status, 0);
    bytes frame(960000);
    for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 0x1F, frame[i + 1] = 0x00;
    std::vector<usb_event> stream = frame_start();
    frame_writes(bytes(frame.begin(), frame.begin() + 11 * 4096), &stream);
    stream.back().bytes.resize(c.bytes_before);
    expect_bus(stream);
    EXPECT_EQ(emulator_releases(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, BridgeStall,
                         ::testing::Values(stall_case{0, 40960}, stall_case{1, 40960},
                                           stall_case{32, 40991}, stall_case{100, 41056},
                                           stall_case{4228, 45055}),
                         [](const ::testing::TestParamInfo<stall_case>& info) {
                             return "after" + std::to_string(info.param.bytes_before);
                         });

// A board that holds the bus: the transfer times out instead of hanging the program.
TEST_F(BridgeBus, AHungTransferTimesOut) {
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
}

TEST_F(BridgeBus, AnUnpluggedDeviceFailsTheFrameAndStillCloses) {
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

// After a failed transfer the chip is switched to MEM mode again before the next one.
TEST_F(BridgeBus, AFailedTransferIsFollowedByAModeSwitch) {
    usb_faults faults;
    faults.stall_out = 1; // the address-clear byte 0x02
    start({usb_device{}}, faults);
    quorl_run r = run({"--fill", "1,1,1"});
    EXPECT_EQ(r.out, opened + "Can not clear the frame address!\r\n" + closed);
    expect_bus(
        {version_request(), mode_switch(), {usb_bulk_out, {}}, mode_switch(), control_byte(0x00)});
}

TEST_F(BridgeBus, ARefusedModeSwitchSendsNoData) {
    usb_faults faults;
    faults.refuse_mode = 1;
    start({usb_device{}}, faults);
    quorl_run r = run({"--set", "ONLY_R"});
    EXPECT_EQ(r.out, opened + "Can not set the display attribute!\r\n" + closed);
    expect_bus({version_request(), mode_switch()});
}

} // namespace

// Reads, which no quorl command makes: per chunk [AC n] out, then n bytes in; n at most 31,
// or 224 from chip version 0x20 on.
TEST_F(BridgeBus, ReadsGoInChunksTheChipVersionAllows) {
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
