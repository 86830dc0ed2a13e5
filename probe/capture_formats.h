// What the capture readers share, one file per format: the containers, pcap
// (capture_pcap.cpp) and pcapng (capture_pcapng.cpp), read the file a record at a time from a
// capture_source and hand each record to capture_decode (capture_read.cpp), which passes it by
// its link type to usbmon's reader (capture_usbmon.cpp) or USBPcap's (capture_usbpcap.cpp).
#ifndef QUORL_PROBE_CAPTURE_FORMATS_H
#define QUORL_PROBE_CAPTURE_FORMATS_H

#include "capture_read.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// The block type of pcapng's section header, which reads the same in either byte order: the
// file's magic number, and the start of each section in it.
constexpr uint32_t pcapng_section_block = 0x0A0D0D0A;

// Bounds are the caller's: every read is inside a length checked before.
struct bytes_in {
    const uint8_t* data;
    bool big;
    uint16_t u16(size_t at) const {
        const uint8_t* p = data + at;
        return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    uint32_t u32(size_t at) const {
        uint32_t a = u16(at), b = u16(at + 2);
        return big ? a << 16 | b : b << 16 | a;
    }
    uint64_t u64(size_t at) const {
        uint64_t a = u32(at), b = u32(at + 4);
        return big ? a << 32 | b : b << 32 | a;
    }
};

// The file's bytes in order, from memory or from an open file, so that no more than one
// record is held at a time.
struct capture_source {
    const uint8_t* data = nullptr; // in memory: `size` bytes
    size_t size = 0;
    FILE* file = nullptr; // else from here
    size_t at = 0;        // bytes taken so far
    bool failed = false;  // the file could not be read
};
// The next `n` bytes appended to *to; how many came, fewer at the end of the file.
size_t source_take(capture_source* s, size_t n, std::vector<uint8_t>* to);

// One packet of the file, by the link type of its interface.
struct capture_record {
    uint32_t link;
    bool big; // the file's byte order, which usbmon's header shares
    const uint8_t* bytes;
    size_t size;
    size_t number;
};

// The transfers begun and not yet handed on, in the order they were submitted, and the submits
// waiting for their completions, by URB or IRP id. A transfer goes to `each` once it and every
// one before it are complete, so that only those in flight are held.
struct capture_decoder {
    usb_capture* out;
    const capture_each_fn* each;
    std::deque<usb_transfer> flight;
    std::deque<bool> waiting; // beside each of `flight`
    std::deque<uint64_t> ids;
    size_t first = 0; // the number of flight.front() among every transfer begun
    std::unordered_map<uint64_t, size_t> pending;
};

// The containers: false, with *error, for a file cut short or damaged. `head` holds the file's
// first bytes, taken to tell the format.
bool read_pcap(capture_source* s, std::vector<uint8_t> head, bool big, capture_decoder* d,
               std::string* error);
bool read_pcapng(capture_source* s, std::vector<uint8_t> head, capture_decoder* d,
                 std::string* error);
// A record of each USB link type.
void usbmon_record(capture_decoder* d, const capture_record& r);
void usbpcap_record(capture_decoder* d, const capture_record& r);

// One record of the file, counted, to the reader of its link type.
void capture_decode(capture_decoder* d, const capture_record& r);
// A new transfer at record `r`; `wait` keeps it for the completion of `id`.
usb_transfer& capture_start(capture_decoder* d, const capture_record& r, uint64_t id, bool wait);
// The submit a completion belongs to; a completion whose submit the capture missed (it began
// mid-transfer) stands for a transfer of its own.
usb_transfer& capture_completed(capture_decoder* d, const capture_record& r, uint64_t id);
// The submit of `id` still waiting for its completion, or null.
usb_transfer* capture_waiting(capture_decoder* d, uint64_t id);
// Data of the transfer, and whether all `expected` bytes are in the capture by now.
void capture_take(usb_transfer* t, const uint8_t* data, size_t size, uint32_t expected);
std::string capture_cut_short(size_t number);

#endif
