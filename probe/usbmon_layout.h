// The pcap file and usbmon record layouts the probe reads: pcap's file and record headers
// (tcpdump.org, the pcap file format) and the header of Linux's binary usbmon interface
// (Documentation/usb/usbmon.rst; libpcap's pcap/usb.h), which link type 220 keeps whole (64
// bytes) and link type 189 up to its setup bytes (48). Every multi-byte field is in the byte
// order of the capture file. The one place the probe knows these layouts, named as the bridge's
// usbmon.h names them, so that including that header in its place is the whole change.
#ifndef QUORL_PROBE_USBMON_LAYOUT_H
#define QUORL_PROBE_USBMON_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t pcap_magic_usec = 0xa1b2c3d4;
constexpr uint32_t pcap_magic_nsec = 0xa1b23c4d;
constexpr size_t pcap_file_header_bytes = 24;
constexpr size_t pcap_file_linktype = 20;
constexpr size_t pcap_record_header_bytes = 16;
constexpr size_t pcap_record_captured = 8;

constexpr uint32_t linktype_usb_linux = 189;
constexpr uint32_t linktype_usb_linux_mmapped = 220;
constexpr uint32_t linktype_usbpcap = 249; // USBPcap, a layout of its own (capture.cpp)

constexpr size_t usbmon_header_bytes = 64;
constexpr size_t usbmon_header_bytes_short = 48;
constexpr size_t usbmon_id = 0,          // u64, the same in a transfer's submission and completion
    usbmon_type = 8,                     // 'S', 'C' or 'E'
    usbmon_transfer = 9,                 // 0 isochronous, 1 interrupt, 2 control, 3 bulk
    usbmon_endpoint = 10,                // 0x80 set for IN
    usbmon_device = 11, usbmon_bus = 12, // address; u16 bus number
    usbmon_setup_flag = 14,              // 0: the setup bytes are valid
    usbmon_data_flag = 15,               // 0: data follows the header
    usbmon_status = 28,                  // s32, a negative errno as Linux numbers them
    usbmon_length = 32,                  // u32, bytes asked for or moved
    usbmon_captured = 36,                // u32, data bytes after the header
    usbmon_setup = 40;                   // 8 bytes
constexpr size_t usbmon_setup_bytes = 8;

constexpr uint8_t usbmon_submission = 'S', usbmon_completion = 'C', usbmon_error = 'E';
constexpr uint8_t usbmon_isochronous = 0, usbmon_interrupt = 1, usbmon_control = 2, usbmon_bulk = 3;
constexpr uint8_t usbmon_endpoint_in = 0x80;
constexpr uint8_t usbmon_setup_valid = 0, usbmon_setup_none = '-';
constexpr uint8_t usbmon_data_follows = 0, usbmon_data_in_submitted = '<',
                  usbmon_data_out_completed = '>';

constexpr int32_t usbmon_in_progress = -115; // -EINPROGRESS
constexpr int32_t usbmon_ok = 0;
constexpr int32_t usbmon_stalled = -32;    // -EPIPE
constexpr int32_t usbmon_cancelled = -104; // -ECONNRESET: unlinked, as usbfs does on a timeout
constexpr int32_t usbmon_gone = -19;       // -ENODEV

#endif
