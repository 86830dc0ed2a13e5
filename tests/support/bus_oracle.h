// What the bridge library must put on the bus, built from the chip's rules alone and not
// from the library's code: the tests compare the emulator's log with these, and the
// benchmark takes its floor from them.
#ifndef QUORL_TEST_BUS_ORACLE_H
#define QUORL_TEST_BUS_ORACLE_H

#include "usb_emulator.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

inline usb_event version_request() { return {usb_control, {0xC0, 0x5F, 0, 0, 0, 0, 2, 0}}; }
inline usb_event mode_switch() { return {usb_control, {0x40, 0x9A, 0x25, 0x25, 0x02, 0x02, 0, 0}}; }
// CLEAR_FEATURE(ENDPOINT_HALT) on `endpoint`, as the kernel sends it for a CLEAR_HALT.
inline usb_event clear_halt(uint8_t endpoint) {
    return {usb_control, {0x02, 0x01, 0x00, 0x00, endpoint, 0x00, 0x00, 0x00}};
}
// The parallel init in MEM mode (40 B1 0202 0000), which pulses RST#.
inline usb_event init_pulse() { return {usb_control, {0x40, 0xB1, 0x02, 0x02, 0, 0, 0, 0}}; }
// The status command, and the chip's answer: the pins, bits 0-23, low byte first.
inline usb_event status_request() { return {usb_bulk_out, {0xA0}}; }
inline usb_event status_answer(uint32_t pins) {
    return {usb_bulk_in,
            {static_cast<uint8_t>(pins), static_cast<uint8_t>(pins >> 8),
             static_cast<uint8_t>(pins >> 16)}};
}
// A transfer the device answered with a stall at once: nothing of it crossed.
inline usb_event stalled_out() { return {usb_bulk_out, {}}; }

// A MEM write as the chip wants it: a command byte (A6 address 0, A7 address 1) before
// every 31 data bytes.
inline usb_event mem_write(int address, const uint8_t* data, size_t size) {
    usb_event event = {usb_bulk_out, {}};
    for (size_t i = 0; i < size; ++i) {
        if (i % 31 == 0) event.bytes.push_back(address == 0 ? 0xA6 : 0xA7);
        event.bytes.push_back(data[i]);
    }
    return event;
}

inline usb_event control_byte(uint8_t value) { return mem_write(1, &value, 1); }

// Bytes written as hex digits, two a byte; spaces and colons between them are skipped.
inline std::vector<uint8_t> hex_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A frame of one 5-6-5 pixel, low byte first, as quorl --fill sends it.
inline std::vector<uint8_t> filled_frame(uint16_t pixel) {
    std::vector<uint8_t> frame(960000);
    for (size_t i = 0; i < frame.size(); i += 2)
        frame[i] = static_cast<uint8_t>(pixel), frame[i + 1] = static_cast<uint8_t>(pixel >> 8);
    return frame;
}

// The blocks of a frame (or of its first part): 4,096 bytes each, the last one what is left;
// a whole frame is 234 of 4,096 and one of 1,536.
inline void frame_writes(const std::vector<uint8_t>& frame, std::vector<usb_event>* stream) {
    for (size_t at = 0; at < frame.size(); at += 4096)
        stream->push_back(
            mem_write(0, frame.data() + at, std::min<size_t>(4096, frame.size() - at)));
}

// Where the library connects and switches the chip, then the address-clear pulse.
inline std::vector<usb_event> frame_start() {
    return {version_request(), mode_switch(), control_byte(0x02), control_byte(0x00)};
}

// A whole connection that sends `frame`: quorl --fill and --download.
inline std::vector<usb_event> frame_connection(const std::vector<uint8_t>& frame) {
    std::vector<usb_event> stream = frame_start();
    frame_writes(frame, &stream);
    return stream;
}

#endif
