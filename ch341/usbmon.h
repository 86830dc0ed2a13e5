// USB captures as Linux's usbmon gives them and pcap files store them: the one place that
// knows their layout, for our bridge's capture writer (bridge/capture.cpp) and quorl-probe's
// reader (probe/capture_usbmon.cpp). Here beside the chip's wire facts because both build from
// it, the probe on Windows too, where no bridge is built. Offsets and constants only; every
// multi-byte field is in the byte order of the capture file, which a pcap file states with its
// magic number (the bridge writes little-endian files).
//
// A pcap file (classic, not pcapng) is a 24-byte file header, then one record a packet:
//
//   file header                         record header
//   offset size field                   offset size field
//     0     4  magic a1b2c3d4 (us)        0     4  ts_sec    time, seconds
//                    or a1b23c4d (ns)     4     4  ts_frac   and micro- or nanoseconds
//     4     2  version_major, 2           8     4  captured  bytes of the record that follow
//     6     2  version_minor, 4          12     4  original  bytes the packet had
//     8     4  thiszone, 0              16        the packet: for usbmon, the record below
//    12     4  sigfigs, 0
//    16     4  snaplen, the longest record kept
//    20     4  link type (below)
//
// The usbmon record (the kernel's Documentation/usb/usbmon.rst, the binary interface's
// header): link type 220, LINKTYPE_USB_LINUX_MMAPPED, keeps all 64 bytes of the header; link
// type 189, LINKTYPE_USB_LINUX, the first 48. Each transfer shows twice, its submission and
// its completion, with the same id.
//
//   offset size field
//     0     8  id          the transfer's tag: the same in its submission and its completion
//     8     1  type        'S' submission, 'C' completion, 'E' error at submission
//     9     1  transfer    0 isochronous, 1 interrupt, 2 control, 3 bulk
//    10     1  endpoint    its number, with 0x80 for IN; a control transfer's is 0 or 0x80,
//                          by the direction of its data stage
//    11     1  device      the device's address on its bus
//    12     2  bus         the bus number
//    14     1  setup_flag  0 when the setup bytes at offset 40 are valid (a control
//                          submission), else '-'
//    15     1  data_flag   0 when data follows the header (captured bytes, maybe none);
//                          '<' an IN submission, '>' an OUT completion, which carry none
//    16     8  ts_sec      time, seconds (signed)
//    24     4  ts_usec     and microseconds (signed)
//    28     4  status      a submission -EINPROGRESS (-115); a completion 0, or a negative
//                          errno as Linux numbers them (below)
//    32     4  length      bytes the submission asked for, or the completion moved; a control
//                          transfer's 8 setup bytes are not counted
//    36     4  captured    data bytes that follow the header
//    40     8  setup       a control submission's setup packet (bmRequestType, bRequest,
//                          wValue, wIndex, wLength, the last three little-endian as on the
//                          bus); isochronous: error count (4) and descriptor count (4)
//  --- link type 189 ends here (48 bytes) ---
//    48     4  interval    polling interval of interrupt and isochronous endpoints
//    52     4  start_frame isochronous
//    56     4  flags       the URB's transfer flags
//    60     4  descriptors isochronous descriptors after the header
//    64        data, `captured` bytes
//
// USBPcap's captures (Windows, link type 249) have a header of their own, not this one.
#ifndef QUORL_CH341_USBMON_H
#define QUORL_CH341_USBMON_H

#include <stddef.h>
#include <stdint.h>

// pcap file header and record header.
constexpr uint32_t pcap_magic_usec = 0xa1b2c3d4;
constexpr uint32_t pcap_magic_nsec = 0xa1b23c4d;
constexpr uint16_t pcap_version_major = 2, pcap_version_minor = 4;
constexpr size_t pcap_file_header_bytes = 24;
constexpr size_t pcap_file_magic = 0, pcap_file_version_major = 4, pcap_file_version_minor = 6,
                 pcap_file_thiszone = 8, pcap_file_sigfigs = 12, pcap_file_snaplen = 16,
                 pcap_file_linktype = 20;
constexpr size_t pcap_record_header_bytes = 16;
constexpr size_t pcap_record_ts_sec = 0, pcap_record_ts_frac = 4, pcap_record_captured = 8,
                 pcap_record_original = 12;

// Link types.
constexpr uint32_t linktype_usb_linux = 189;         // the usbmon record's first 48 bytes
constexpr uint32_t linktype_usb_linux_mmapped = 220; // the whole 64-byte usbmon record
constexpr uint32_t linktype_usbpcap = 249;           // USBPcap, another layout

// The usbmon record.
constexpr size_t usbmon_header_bytes = 64;
constexpr size_t usbmon_header_bytes_short = 48; // link type 189
constexpr size_t usbmon_id = 0, usbmon_type = 8, usbmon_transfer = 9, usbmon_endpoint = 10,
                 usbmon_device = 11, usbmon_bus = 12, usbmon_setup_flag = 14, usbmon_data_flag = 15,
                 usbmon_ts_sec = 16, usbmon_ts_usec = 24, usbmon_status = 28, usbmon_length = 32,
                 usbmon_captured = 36, usbmon_setup = 40, usbmon_interval = 48,
                 usbmon_start_frame = 52, usbmon_flags = 56, usbmon_descriptors = 60;
constexpr size_t usbmon_setup_bytes = 8;

// type
constexpr uint8_t usbmon_submission = 'S', usbmon_completion = 'C', usbmon_error = 'E';
// transfer
constexpr uint8_t usbmon_isochronous = 0, usbmon_interrupt = 1, usbmon_control = 2, usbmon_bulk = 3;
constexpr uint8_t usbmon_endpoint_in = 0x80;
// setup_flag and data_flag
constexpr uint8_t usbmon_setup_valid = 0, usbmon_setup_none = '-';
constexpr uint8_t usbmon_data_follows = 0, usbmon_data_in_submitted = '<',
                  usbmon_data_out_completed = '>';

// status, as Linux numbers its errors
constexpr int32_t usbmon_in_progress = -115; // -EINPROGRESS, every submission
constexpr int32_t usbmon_ok = 0;
constexpr int32_t usbmon_stalled = -32;    // -EPIPE: the endpoint answered with a stall
constexpr int32_t usbmon_cancelled = -104; // -ECONNRESET: the host gave up (usbfs unlinks it)
constexpr int32_t usbmon_gone = -19;       // -ENODEV: the device went away
constexpr int32_t usbmon_overflow = -75;   // -EOVERFLOW: the device sent more than asked
constexpr int32_t usbmon_failed = -5;      // -EIO: any other failure

static_assert(usbmon_descriptors + 4 == usbmon_header_bytes, "the header is 64 bytes");
static_assert(usbmon_setup + usbmon_setup_bytes == usbmon_header_bytes_short,
              "link type 189 keeps the header up to the setup bytes");
static_assert(pcap_file_linktype + 4 == pcap_file_header_bytes, "the file header is 24 bytes");

#endif
