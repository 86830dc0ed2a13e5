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

#include <functional>
#include <string>
#include <vector>

// One step of the protocol as the capture shows it; two captures are compared step by step
// (bus_compare.h).
struct bus_step {
    enum kind_t { request, register_byte, frame, read, halt_cleared, failure } kind;
    size_t record = 0;            // the record it starts in
    std::string text;             // what it is, as a departure names it
    std::vector<uint8_t> data;    // a frame's bytes (its first frame_kept), a read's answer
    std::vector<uint32_t> blocks; // a frame's blocks, in bytes
    uint64_t size = 0;            // a frame's bytes, all of them
    uint64_t repeat = 1;          // the same register byte written again and again: one step
};

// A frame's bytes past the board's frame and a block more are counted, not held.
constexpr size_t frame_kept = 960000 + 4096;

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

// The same check of a capture file read as a stream, its memory bounded by a frame and the
// transfers in flight. The steps are kept only with `keep_steps` (for bus_compare). False with
// *read_error (the file could not be read: *info says no more) or with *error, as above.
// `each_frame`, when given, sees every frame as it closes: its step, its number from 1, and
// whether the capture cut any of its transfers.
using frame_fn = std::function<void(const bus_step& frame, size_t number, bool cut)>;
bool bus_check_file(const std::string& path, bool keep_steps, usb_capture* info, bus_check* out,
                    std::string* read_error, std::string* error,
                    const frame_fn* each_frame = nullptr);

// One line on what a check saw: connections, transfers, frames, stalls and retries.
std::string bus_summary(const bus_check& check);

#endif
