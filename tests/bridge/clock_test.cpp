// The emulated chip's own rules, seen from a host: its bus clock, WAIT# in EPP mode, and the
// commands it does not know. Each run uses the bridge library (through the driver) where the
// bridge sends what is wanted, and a host of raw transfers where it never would.
#include "bus_oracle.h"
#include "harness.h"
#include "usb_emulator.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t us = 1000; // nanoseconds

class emulated_chip : public ::testing::Test {
  protected:
    // The bus ends with the test, which a command the chip did not know, left untaken, fails.
    ~emulated_chip() override {
        emulator_stop();
        workspace_remove(work);
    }
    std::string work = workspace_make();
    void start(const usb_device& device = {}, const usb_timing& timing = {}) {
        std::string error;
        ASSERT_TRUE(emulator_start({device}, {}, &error, timing)) << error;
    }
    quorl_run drive(const std::vector<std::string>& calls) {
        return run_other_program(QUORL_BRIDGE_DRIVER, work, calls, QUORL_BRIDGE, emulator_env());
    }
    quorl_run raw(const std::vector<std::string>& calls) {
        return run_other_program(QUORL_RAW_HOST, work, calls, QUORL_BRIDGE, emulator_env());
    }
};

// One write through the bridge after its open: the chip version (a control transfer, one
// slot), the mode switch (another), then the write's packets, each transfer submitted when the
// host has learned of the one before. The write ends at the end of the frame of its last
// packet, and the host knows of it one latency later.
struct clock_case {
    const char* name;
    unsigned packets_per_frame;
    uint64_t latency;
    unsigned bytes; // written at address 0: a packet for every 31
    uint64_t submitted, completed, told;
};

TEST_F(emulated_chip, the_bus_moves_packets_in_frames_and_tells_the_host_late) {
    const clock_case cases[] = {
        // 133 packets from the start of frame 4 fill four frames and go one into the fifth.
        {"a block, 1 ms latency", 33, 1000 * us, 4096, 4000 * us, 9000 * us, 10000 * us},
        // Submitted 0.125 ms into frame 2: 28 slots are left there, 105 packets go on.
        {"a block, 0.125 ms latency", 33, 125 * us, 4096, 2125 * us, 7000 * us, 7125 * us},
        {"33 packets fill one frame", 33, 1000 * us, 33 * 31, 4000 * us, 5000 * us, 6000 * us},
        {"the 34th goes in the next", 33, 1000 * us, 33 * 31 + 1, 4000 * us, 6000 * us, 7000 * us},
        {"10 packets a frame", 10, 1000 * us, 4096, 4000 * us, 18000 * us, 19000 * us},
        {"10 a frame, 0.125 ms", 10, 125 * us, 4096, 2125 * us, 16000 * us, 16125 * us},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.name);
        start({}, {c.packets_per_frame, c.latency});
        quorl_run r = drive({"open:0", "write:0:" + std::to_string(c.bytes)});
        EXPECT_EQ(r.out, "open 0 ok\nwrite 0 ok " + std::to_string(c.bytes) + "\n");
        std::vector<usb_event> bus = emulator_bus();
        std::vector<usb_times> times = emulator_times();
        ASSERT_EQ(bus.size(), 3u);
        ASSERT_EQ(times.size(), 3u);
        EXPECT_EQ(bus[0], version_request());
        EXPECT_EQ(times[0].submitted, 0u);
        EXPECT_EQ(times[0].completed, 1000 * us);
        EXPECT_EQ(times[0].told, 1000 * us + c.latency);
        EXPECT_EQ(times[1].submitted, times[0].told) << "the mode switch";
        const usb_times& write = times[2];
        EXPECT_EQ(write.packets, (c.bytes + 30) / 31);
        EXPECT_EQ(write.submitted, c.submitted);
        EXPECT_EQ(write.completed, c.completed);
        EXPECT_EQ(write.told, c.told);
        EXPECT_EQ(emulator_now_ns(), c.told);
        emulator_stop();
    }
}

// A packet goes in the first slot at or after its submission, slots being equal parts of the
// frame: 0.125 ms into a frame of 33 is past four slots.
TEST_F(emulated_chip, a_packet_waits_for_the_next_slot) {
    start({}, {33, 125 * us});
    drive({"open:0", "write:0:1"});
    std::vector<usb_times> times = emulator_times();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1].first, 1000 * us + 5 * 1000 * us / 33);
    EXPECT_EQ(times[2].first, 2000 * us + 5 * 1000 * us / 33);
}

// Out of reset the chip is in EPP mode. With WAIT# low, a CH341A's data strobes (A6) each
// hold it 85 us before they give up, so each packet of 31 keeps the next one 2.635 ms: three
// packets end in frame 5 (at 0, 2.636 and 5.273 ms), where with 80 us they would end in frame
// 4. Its address strobes (A7) do not wait, nor does a CH341's, nor anything while WAIT# is
// high. Every transfer completes, and the board takes none of it.
struct wait_case {
    const char* name;
    uint8_t version;
    uint32_t held_low;
    char command; // the second hex digit after A
    uint64_t completed;
};

TEST_F(emulated_chip, epp_strobes_give_up_on_wait_after_85_us) {
    const wait_case cases[] = {
        {"CH341A data strobes", 0x30, usb_pin_wait, '6', 6000 * us},
        {"CH341A address strobes", 0x30, usb_pin_wait, '7', 1000 * us},
        {"CH341 data strobes", 0x10, usb_pin_wait, '6', 1000 * us},
        {"WAIT# high", 0x30, 0, '6', 1000 * us},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        usb_device device;
        device.version = c.version;
        device.held_low = c.held_low;
        start(device);
        std::string packet = std::string("A") + c.command + std::string(62, '5');
        quorl_run r = raw({"out:" + packet + packet + packet});
        EXPECT_EQ(r.out, "out ok 96\n");
        std::vector<usb_times> times = emulator_times();
        ASSERT_EQ(times.size(), 1u);
        EXPECT_EQ(times[0].packets, 3u);
        EXPECT_EQ(times[0].completed, c.completed);
        usb_chip_view chip = emulator_chip(0);
        EXPECT_EQ(chip.epp_bytes, 93u);
        EXPECT_EQ(chip.address, 0u);
        EXPECT_EQ(chip.control, 0u);
        emulator_stop();
    }
}

// A command or request the chip does not know is noted with where it came, for the test that
// sent it to take; the rest of the transfer runs.
struct unknown_case {
    const char* name;
    std::string call;
    const char* line;
};

TEST_F(emulated_chip, an_unknown_command_is_noted) {
    const unknown_case cases[] = {
        {"a bulk command", "out:5500", "device 0: bulk OUT 1, byte 0: command 55"},
        {"after a known packet", "out:A7" + std::string(62, '0') + "F1",
         "device 0: bulk OUT 1, byte 32: command F1"},
        {"a read without its count", "out:AC", "device 0: bulk OUT 1, byte 0: command AC"},
        {"a control request", "ctl:40:A1", "device 0: control request 40 A1"},
    };
    for (const unknown_case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        raw({c.call});
        std::vector<std::string> unknown = emulator_take_unknown();
        ASSERT_EQ(unknown.size(), 1u);
        EXPECT_EQ(unknown[0], std::string(c.line) + ", which the chip does not know");
        EXPECT_TRUE(emulator_take_unknown().empty()) << "taken once";
        emulator_stop();
    }
    start();
    raw({"out:A700", "out:A601"});
    EXPECT_TRUE(emulator_take_unknown().empty()) << "A7 and A6 are known";
    EXPECT_EQ(emulator_chip(0).control, 0u) << "in EPP mode the board takes nothing";
}

// One that no test took fails the test that sent it, when the bus ends.
TEST_F(emulated_chip, an_unknown_command_not_taken_fails_the_test) {
    start();
    EXPECT_EQ(raw({"out:5500"}).out, "out ok 2\n");
    EXPECT_NONFATAL_FAILURE(emulator_stop(), "command 55, which the chip does not know");
    start();
    EXPECT_EQ(raw({"ctl:40:A1"}).out, "ctl fail\n") << "the chip stalls it";
    EXPECT_NONFATAL_FAILURE(emulator_stop(), "control request 40 A1");
}

} // namespace
