// An emulated CH341 on an emulated USB bus (umockdev), for programs that use the real
// bridge library with no hardware attached. The test bed lives in this process; a program
// started with emulator_env() sees its devices through umockdev's preload library, and
// every transfer it makes is answered here and logged as it crossed the bus, with its times
// on a modelled clock (usb_timing).
//
// As usbfs does, each open file of a device node has URBs of its own, an interface claimed
// through one open file is busy for every other, and a closed file gives its claim back. A
// halted bulk endpoint is the device's: it stays halted, over every open and every program,
// until a CLEAR_HALT reaches it. A kernel driver bound to an interface keeps it from every
// claim until it is detached, and comes back when the kernel is asked to bind one again.
//
// The chip behaves as its public documents say, each rule cited where usb_emulator.cpp keeps
// it: it comes out of reset in EPP mode, where data commands complete on USB but never reach
// the board; the mode switch writes register 0x25 byte by byte; it runs each bulk packet as a
// command, and notes one it does not know for the test that sent it; it answers the status
// command from its pins, and NAKs while the board holds WAIT# low in MEM mode (in EPP mode a
// CH341A's data strobes give up on WAIT# after 85 us each). Behind it sits the board: its control
// register at address 1, its frame memory at address 0. The chip, the board and their state last
// over every program until the bus ends.
#ifndef QUORL_TEST_USB_EMULATOR_H
#define QUORL_TEST_USB_EMULATOR_H

#include "harness.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// One transfer as the bus saw it.
enum usb_kind { usb_control, usb_bulk_out, usb_bulk_in };
struct usb_event {
    usb_kind kind;
    // Control: the 8 setup bytes, then the data stage. Bulk: the bytes that crossed the bus.
    std::vector<uint8_t> bytes;
    bool operator==(const usb_event& other) const {
        return kind == other.kind && bytes == other.bytes;
    }
};

// The pins as the vendor's DLL header numbers them for CH341GetStatus (CH341DLL.H,
// mStateBit*): 1 is a high level.
constexpr uint32_t usb_pin_data = 0xFF; // D7-D0
constexpr uint32_t usb_pin_err = 1u << 8, usb_pin_pemp = 1u << 9, usb_pin_int = 1u << 10,
                   usb_pin_slct = 1u << 11, usb_pin_wait = 1u << 13, usb_pin_datas = 1u << 14,
                   usb_pin_addrs = 1u << 15, usb_pin_reset = 1u << 16, usb_pin_write = 1u << 17,
                   usb_pin_scl = 1u << 22, usb_pin_sda = 1u << 23;
// A chip at rest with nothing pulling a pin low: every input and strobe high, D7-D0 at 0.
constexpr uint32_t usb_pins_idle = usb_pin_err | usb_pin_pemp | usb_pin_int | usb_pin_slct |
                                   usb_pin_wait | usb_pin_datas | usb_pin_addrs | usb_pin_reset |
                                   usb_pin_write | usb_pin_scl | usb_pin_sda;

// A device on the bus; any vendor and product, so that other chips can sit beside a CH341.
// The CH341's product ID is strapped by its pins (or set in its EEPROM): 5512 in parallel
// (EPP/MEM) and I2C/SPI mode, 5523 in serial mode, 5584 in printer mode (the CH341 datasheet);
// 7523 is the CH340, another chip.
struct usb_device {
    uint16_t vendor = 0x1a86, product = 0x5512;
    uint8_t version = 0x30; // what the chip version request answers: 10, 20 or 30
    unsigned bus = 3, port = 2, address = 5;
    bool reads_registers = true; // C0 95 answers; false: it stalls, as it may in parallel mode
    uint32_t held_low = 0;       // pins the board holds low (usb_pin_*); see WAIT# above
    size_t board_address = 0;    // the board's write address at the start, as a program left it
    std::string kernel_driver;   // the driver the kernel binds to interface 0 ("" none)
};

// How the chip takes a mode switch (40 9A) it does not refuse: as it should, or as a bridge
// that skipped it, sent a wrong mode or wrote before it would leave the chip.
enum usb_mode_take {
    mode_taken,   // register 0x25 takes the value
    mode_ignored, // acknowledged, and nothing changes: the chip stays in its mode
    mode_mangled, // the register takes ECP (0x03) in place of the value sent
    mode_late,    // takes effect only after the next bulk OUT transfer has run
};

// Faults on purpose, the same for every device, each device counting its own transfers.
// Bulk OUT transfers, mode-switch requests and claims count from 1; 0 is none.
struct usb_faults {
    unsigned stall_out = 0;   // that bulk OUT transfer stalls, halting 0x02 until cleared ...
    unsigned hang_out = 0;    // ... or never completes, so that the host has to time out ...
    size_t bytes_before = 0;  // ... after this many of its bytes crossed the bus
    unsigned unplug_out = 0;  // the device is gone from that bulk OUT transfer on
    unsigned refuse_mode = 0; // that mode-switch request is refused (stalled)
    usb_mode_take mode_take = mode_taken;
    bool busy = false;       // another program, not on this bus, has claimed the interface
    bool halted = false;     // 0x02 is halted from the start, as an earlier program left it
    unsigned hold_claim = 0; // that claim is granted, but the call waits for emulator_let_go()
};

// What a device and the board behind it hold now, for a test to check.
struct usb_chip_view {
    uint8_t mode = 0;            // register 0x25: 0x02 MEM; 0x00, 0x01 EPP; 0x03 ECP
    std::vector<uint8_t> memory; // the board's frame memory, blank (zero) at the start
    size_t address = 0;          // the board's write address
    uint8_t control = 0;         // the board's control register
    size_t lost = 0;             // frame bytes written past the end of memory
    size_t epp_bytes = 0;        // data bytes strobed in EPP mode, which the board never took
    unsigned resets = 0;         // RST# pulses (40 B1)
    uint32_t pins = 0;           // what the status command answers now
    std::string kernel_driver;   // the driver bound to interface 0 now ("" none)
    unsigned detaches = 0, attaches = 0; // of that driver
};

// The bus's clock, in virtual time that moves only as transfers cross, so that timing is
// read, never slept for. Full speed runs 1 ms frames; a frame carries at most
// `packets_per_frame` packets of 32 bytes, over all endpoints, each in the first free slot at
// or after its transfer was submitted. A transfer completes at the end of the frame in which
// its last packet went, and the host learns of it `latency_ns` later, when it submits the next.
struct usb_timing {
    unsigned packets_per_frame = 33;
    uint64_t latency_ns = 1000000; // 125,000 on a quick host controller, 1 ms on a slow one
};
constexpr uint64_t usb_frame_ns = 1000000;

// One transfer on the clock, in nanoseconds from the bus's start. A transfer that NAKs until
// the host gives up has no times: the host's timeout runs on its own clock.
struct usb_times {
    uint64_t submitted = 0, first = 0, completed = 0, told = 0; // first: its first packet's slot
    size_t packets = 0;
};

// Sets up the bus with `devices` and attaches the emulation to each; false, with the reason
// in *error, when umockdev will not. One bus per process at a time.
bool emulator_start(const std::vector<usb_device>& devices, const usb_faults& faults,
                    std::string* error, const usb_timing& timing = {});
// Ends the bus; a claim still held is let go first, failing as if the device had gone. A
// command the chip does not know, that no test took with emulator_take_unknown(), fails the
// running test here.
void emulator_stop();

// The host's time: when it last learned that a transfer completed.
uint64_t emulator_now_ns();
// The times of what crossed the bus so far, one for each of emulator_bus()'s transfers.
std::vector<usb_times> emulator_times();
// The commands the chip did not know so far, one line each, which no longer fail the test.
std::vector<std::string> emulator_take_unknown();

// What crossed the bus so far, in order: over all devices, or the one of `devices` at `index`.
std::vector<usb_event> emulator_bus();
std::vector<usb_event> emulator_device_bus(size_t index);
// The chip and the board of the one of `devices` at `index`.
usb_chip_view emulator_chip(size_t index);
// Interface claims granted and release calls so far, over all devices.
unsigned emulator_claims();
unsigned emulator_releases();

// Waits up to `seconds` for a program to reach the claim that hold_claim names; true once one
// has. The program then holds the device, blocked in that call, until emulator_let_go().
bool emulator_wait_held(int seconds);
void emulator_let_go();

// Environment for a program that is to see the emulated bus.
env_list emulator_env();

#endif
