// USB bus captures as Wireshark and tshark read them: pcap or pcapng files of usbmon records
// (Linux, link types 189 and 220) or USBPcap records (Windows, link type 249), each turned
// into the transfers it shows, submit and completion paired.
#ifndef QUORL_PROBE_CAPTURE_READ_H
#define QUORL_PROBE_CAPTURE_READ_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

enum usb_transfer_type : uint8_t {
    transfer_isochronous = 0,
    transfer_interrupt = 1,
    transfer_control = 2,
    transfer_bulk = 3
};

enum transfer_outcome {
    outcome_done,
    outcome_stalled,    // the device answered with a stall
    outcome_cancelled,  // the host gave up on it: a timeout
    outcome_gone,       // the device went away
    outcome_failed,     // any other error
    outcome_unfinished, // the capture ends before its completion
};
const char* outcome_name(transfer_outcome outcome);

struct usb_transfer {
    size_t record = 0; // its first record in the file, from 1
    uint8_t type = transfer_bulk;
    uint8_t endpoint = 0; // 0x80 set for IN
    unsigned bus = 0, device = 0;
    uint8_t setup[8] = {};
    // OUT: the bytes submitted, of which `moved` crossed where the capture says; IN: the bytes
    // that came.
    std::vector<uint8_t> data;
    uint32_t asked = 0;        // the bytes asked for
    bool data_complete = true; // false when the capture holds less than the transfer moved
    bool moved_known = false;  // whether the capture says how many OUT bytes crossed
    uint32_t moved = 0;
    transfer_outcome outcome = outcome_unfinished;
    int64_t status = 0; // as recorded: a negative errno (usbmon) or a USBD_STATUS (USBPcap)
    // A halt cleared by the host stack (USBPcap records no request for it): shown as the
    // CLEAR_FEATURE(ENDPOINT_HALT) request it stands for.
    bool synthetic = false;
};

struct usb_capture {
    std::string format;                  // "pcap" or "pcapng"
    std::vector<uint32_t> link_types;    // of the USB records read
    size_t records = 0;                  // every record in the file
    size_t skipped = 0;                  // records of other link types, or isochronous ones
    std::vector<usb_transfer> transfers; // in the order they were submitted
};

// False, with one line in *error, for a file that is neither pcap nor pcapng, is cut short, or
// holds no USB records, and for a path that is no file (a folder, a FIFO, a device).
bool capture_read(const std::string& path, usb_capture* out, std::string* error);
bool capture_parse(const uint8_t* data, size_t size, usb_capture* out, std::string* error);

// The same read as a stream: each transfer handed to `each` as soon as it and every one
// submitted before it are complete, so that only the transfers in flight are held; *out gets
// the format and the counts, and no transfers.
using capture_each_fn = std::function<void(const usb_transfer&)>;
bool capture_each(const std::string& path, usb_capture* out, const capture_each_fn& each,
                  std::string* error);
bool capture_each_parsed(const uint8_t* data, size_t size, usb_capture* out,
                         const capture_each_fn& each, std::string* error);

#endif
