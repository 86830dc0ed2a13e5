// A capture held against the protocol as our bridge speaks it (ch341/wire.h, board/format.h):
// the set-up requests and their order, the mode switch before any data, the init pulse, the
// packet layout, the clear pulse and the block sizes. Bulk data is read as the chip takes it, a
// stream of 32-byte packets, so another driver's different split of the same packets into
// transfers changes nothing.
#ifndef QUORL_PROBE_BUS_CHECK_H
#define QUORL_PROBE_BUS_CHECK_H

#include "capture_read.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// One step of the protocol as the capture shows it; two captures are compared step by step
// (bus_compare.h).
struct bus_step {
    enum kind_t { request, register_byte, frame, read, halt_cleared, failure } kind;
    size_t record = 0;            // the record it starts in
    std::string text;             // what it is, as a departure names it
    std::vector<uint8_t> data;    // a frame's bytes, a read's answer
    std::vector<uint32_t> blocks; // a frame's blocks, in bytes
};

struct bus_check {
    unsigned bus = 0, device = 0; // where the chip sits in the capture
    std::vector<bus_step> steps;
    std::vector<std::string> departures; // from the protocol, each naming its record
    std::vector<std::string> notes;      // what the protocol allows but a reader should know
    int chip_version = -1;
    unsigned connections = 0, control = 0, bulk = 0, frames = 0;
    unsigned stalls = 0, timeouts = 0, halts_cleared = 0, retries = 0, mode_switches = 0;
    uint64_t data_bytes = 0;
};

// False, with *error, when the capture shows no traffic of a CH341 at all.
bool bus_check_capture(const usb_capture& capture, bus_check* out, std::string* error);

// One line on what a check saw: connections, transfers, frames, stalls and retries.
std::string bus_summary(const bus_check& check);

#endif
