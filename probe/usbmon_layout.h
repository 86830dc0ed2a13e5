// Where the fields of a usbmon record header lie, as Linux's binary interface lays them out
// (Documentation/usb/usbmon.rst, struct usbmon_packet; libpcap's pcap/usb.h) and as pcap link
// types 189 (the first 48 bytes) and 220 (all 64) carry them. Every field is in the byte order
// of the machine that captured, which is the byte order of the capture file.
// The one place the probe knows this layout, so that the bridge's own declaration can take its
// place with one include.
#ifndef QUORL_PROBE_USBMON_LAYOUT_H
#define QUORL_PROBE_USBMON_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t linktype_usb_linux = 189;
constexpr uint32_t linktype_usb_linux_mmapped = 220;

constexpr size_t usbmon_header_short = 48; // link type 189
constexpr size_t usbmon_header_long = 64;  // link type 220

constexpr size_t usbmon_id = 0;              // u64: the URB's id, the same at submit and completion
constexpr size_t usbmon_type = 8;            // 'S' submit, 'C' completion, 'E' submit error
constexpr size_t usbmon_xfer_type = 9;       // 0 isochronous, 1 interrupt, 2 control, 3 bulk
constexpr size_t usbmon_epnum = 10;          // endpoint, 0x80 set for IN
constexpr size_t usbmon_devnum = 11;         // device address
constexpr size_t usbmon_busnum = 12;         // u16
constexpr size_t usbmon_flag_setup = 14;     // 0 when the setup bytes are valid
constexpr size_t usbmon_flag_data = 15;      // 0 when data follows the header
constexpr size_t usbmon_status = 28;         // s32: negative errno; -EINPROGRESS at submit
constexpr size_t usbmon_length = 32;         // u32: bytes asked (submit) or moved (completion)
constexpr size_t usbmon_len_cap = 36;        // u32: data bytes that follow the header
constexpr size_t usbmon_setup = 40;          // 8 bytes, control submits only
constexpr size_t usbmon_ndesc = 60;          // u32, link type 220: isochronous descriptors
constexpr size_t usbmon_iso_descriptor = 16; // each one, between the header and the data

#endif
