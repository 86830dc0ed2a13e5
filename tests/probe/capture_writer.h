// Bus captures made in the test, as usbmon (Linux) and USBPcap (Windows) would record a stream
// of transfers, in pcap or pcapng: the fixtures that quorl-probe --compare reads. tshark reads
// them too, which holds the layout to Wireshark's own reading.
#ifndef QUORL_TEST_CAPTURE_WRITER_H
#define QUORL_TEST_CAPTURE_WRITER_H

#include "bus_check.h"
#include "usb_emulator.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// One transfer as the host saw it complete.
struct wire_transfer {
    usb_kind kind = usb_bulk_out;
    std::vector<uint8_t> bytes;  // as usb_event: control, the setup then any OUT data
    std::vector<uint8_t> answer; // control and bulk IN: what came back
    int status = 0;              // Linux errno, negative: -32 a stall, -104 cancelled
    size_t moved = SIZE_MAX;     // bulk OUT: the bytes that crossed, when not all
};

// The emulator's log as transfers that all completed; the version request answered `version`.
std::vector<wire_transfer> transfers_of(const std::vector<usb_event>& bus, uint8_t version = 0x30);

enum capture_kind {
    usbmon_pcap,     // link type 220, little-endian
    usbmon_pcap_big, // link type 220, a big-endian host's
    usbmon_pcap_189, // the 48-byte header
    usbmon_pcapng,   // two sections, the second big-endian
    usbpcap_pcap,    // link type 249
    usbpcap_pcapng,
};

struct capture_options {
    unsigned bus = 3, device = 5;
    // Bulk OUT transfers longer than this are sent as several, each ending on a 32-byte packet
    // boundary, as another driver might split them; 0 leaves them whole.
    size_t split = 0;
    // usbmon records longer than this are cut to it, header and all, as a snap length cuts
    // them; 0 keeps them whole.
    size_t snap = 0;
};

std::string capture_file(const std::vector<wire_transfer>& transfers, capture_kind kind,
                         const capture_options& options = {});

// A capture's bytes read and held against the protocol, as --compare does; a test failure
// when it cannot be read or shows no CH341.
bus_check checked_capture(const std::string& file);

#endif
