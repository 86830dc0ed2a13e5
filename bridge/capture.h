// Bus captures: with QUORL_BRIDGE_CAPTURE=FILE in the environment, every transfer the library
// makes, control and bulk, in and out, goes into FILE as usbmon would show it, its submission
// and its completion with its status: a pcap file of link type 220 that Wireshark and tshark
// read (the layout is in ch341/usbmon.h). Capturing adds nothing to the bus. Pure file writing,
// so that the records are tested without a device.
#ifndef QUORL_BRIDGE_CAPTURE_H
#define QUORL_BRIDGE_CAPTURE_H

#include <stddef.h>
#include <stdint.h>

// One transfer, as the capture names it.
struct capture_transfer {
    uint8_t transfer;     // usbmon_control or usbmon_bulk
    uint8_t endpoint;     // with usbmon_endpoint_in for IN
    uint8_t device;       // its address on the bus
    uint16_t bus;         // the bus number
    const uint8_t* setup; // a control transfer's 8 setup bytes, else nullptr
    uint32_t length;      // bytes asked for, setup not counted
};

// Whether this process captures: QUORL_BRIDGE_CAPTURE names a file.
bool capture_on();
// Records the submission of `transfer`, with `data`, an OUT transfer's `length` bytes (nullptr
// for IN). Gives the id its completion takes; 0 when nothing is captured.
uint64_t capture_submit(const capture_transfer& transfer, const uint8_t* data);
// Records the completion of transfer `id`: `status` 0 or one of usbmon.h's negative errors,
// `moved` bytes moved, and for IN transfers `data`, the bytes that came in.
void capture_complete(uint64_t id, const capture_transfer& transfer, int32_t status,
                      const uint8_t* data, uint32_t moved);
// Closes the file, as the last device closes; a later transfer of the same process goes on
// writing it where it ended. The first one of a process starts it anew.
void capture_end();

// The usbmon record (usbmon.h) of one event into `out`, which holds at least
// usbmon_header_bytes + `captured` bytes; gives its size. `captured` bytes of `data` follow
// the header; `length` is the header's length field.
size_t capture_record(uint8_t type, uint64_t id, const capture_transfer& transfer, int64_t ts_sec,
                      int32_t ts_usec, int32_t status, uint32_t length, const uint8_t* data,
                      uint32_t captured, uint8_t* out);

#endif
