// An emulated CH341 on an emulated USB bus (umockdev), for programs that use the real
// bridge library with no hardware attached. The test bed lives in this process; a program
// started with emulator_env() sees its devices through umockdev's preload library, and
// every transfer it makes is answered here and logged as it crossed the bus.
//
// As usbfs does, each open file of a device node has URBs of its own, an interface claimed
// through one open file is busy for every other, and a closed file gives its claim back. A
// halted bulk endpoint is the device's: it stays halted, over every open and every program,
// until a CLEAR_HALT reaches it.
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

// A device on the bus; any vendor and product, so that other chips can sit beside a CH341.
struct usb_device {
    uint16_t vendor = 0x1a86, product = 0x5512;
    uint8_t version = 0x30; // what the chip version request answers
    unsigned bus = 3, port = 2, address = 5;
};

// Faults on purpose, the same for every device, each device counting its own transfers.
// Bulk OUT transfers, mode-switch requests and claims count from 1; 0 is none.
struct usb_faults {
    unsigned stall_out = 0;   // that bulk OUT transfer stalls, halting 0x02 until cleared ...
    unsigned hang_out = 0;    // ... or never completes, so that the host has to time out ...
    size_t bytes_before = 0;  // ... after this many of its bytes crossed the bus
    unsigned unplug_out = 0;  // the device is gone from that bulk OUT transfer on
    unsigned refuse_mode = 0; // that mode-switch request is refused (stalled)
    bool busy = false;        // another program, not on this bus, has claimed the interface
    bool halted = false;      // 0x02 is halted from the start, as an earlier program left it
    unsigned hold_claim = 0;  // that claim is granted, but the call waits for emulator_let_go()
};

// Sets up the bus with `devices` and attaches the emulation to each; false, with the reason
// in *error, when umockdev will not. One bus per process at a time.
bool emulator_start(const std::vector<usb_device>& devices, const usb_faults& faults,
                    std::string* error);
// Ends the bus; a claim still held is let go first, failing as if the device had gone.
void emulator_stop();

// What crossed the bus so far, in order: over all devices, or the one of `devices` at `index`.
std::vector<usb_event> emulator_bus();
std::vector<usb_event> emulator_device_bus(size_t index);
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
