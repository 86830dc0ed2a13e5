// What the capture readers share, one file per format: the containers, pcap
// (capture_pcap.cpp) and pcapng (capture_pcapng.cpp), hand each record to capture_decode
// (capture_read.cpp), which passes it by its link type to usbmon's reader
// (capture_usbmon.cpp) or USBPcap's (capture_usbpcap.cpp).
#ifndef QUORL_PROBE_CAPTURE_FORMATS_H
#define QUORL_PROBE_CAPTURE_FORMATS_H

#include "capture_read.h"

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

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

// One packet of the file, by the link type of its interface.
struct capture_record {
    uint32_t link;
    bool big; // the file's byte order, which usbmon's header shares
    const uint8_t* bytes;
    size_t size;
    size_t number;
};

// The transfers read so far, and the submits waiting for their completions, by URB or IRP id.
struct capture_decoder {
    usb_capture* out;
    std::map<uint64_t, size_t> pending;
};

// The containers: false, with *error, for a file cut short or damaged.
bool read_pcap(const uint8_t* data, size_t size, bool big, capture_decoder* d, std::string* error);
bool read_pcapng(const uint8_t* data, size_t size, capture_decoder* d, std::string* error);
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
// Data of the transfer, and whether all `expected` bytes are in the capture by now.
void capture_take(usb_transfer* t, const uint8_t* data, size_t size, uint32_t expected);
std::string capture_cut_short(size_t number);

#endif
