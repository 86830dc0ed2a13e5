// The libusb side of the bridge: finding, opening and closing a CH341, and moving bytes
// with a timeout on every transfer. Knows nothing of MEM packets.
#ifndef QUORL_BRIDGE_TRANSPORT_H
#define QUORL_BRIDGE_TRANSPORT_H

#include "wire.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

struct libusb_device_handle;

// Milliseconds a transfer may take before it is given up, for transfers out (writes) and in
// (reads) apart; 0 waits for ever. A board that holds WAIT# low makes the chip NAK, so no
// transfer may wait for ever unless asked to.
struct transport_timeouts {
    unsigned out_ms = ch341_transfer_timeout_ms, in_ms = ch341_transfer_timeout_ms;
};

// Opens the index-th CH341 in parallel mode, claims its interface and reads its chip
// version. nullptr, after one line on standard error saying why, when it cannot.
libusb_device_handle* transport_open(uint32_t index, uint8_t* version);
// Releases the interface and closes the device; the last close ends the libusb session.
void transport_close(libusb_device_handle* handle);
// Where the device sits and what it is, for a user looking for it.
std::string transport_describe(libusb_device_handle* handle, uint8_t version);
// Switches the chip from EPP to MEM mode; true when it took the request.
bool transport_enter_mem_mode(libusb_device_handle* handle, const transport_timeouts& timeouts);
// The parallel init in MEM mode, which pulses RST# low; true when the chip took the request.
bool transport_init_parallel(libusb_device_handle* handle, const transport_timeouts& timeouts);
// One line on standard error, for an open that fails, unless told to keep quiet
// (QuorlBridgeQuiet); the setting it replaces.
int transport_set_quiet(int quiet);
void transport_complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// QuorlBridgeWait (ch341.h) for the CH341 in parallel mode: 1 when one arrived or left since
// the last call returned, 0 when `timeout_ms` passed first, -1 where libusb has no hotplug
// events (or cannot start them), for good.
int transport_wait_for_change(uint32_t timeout_ms);

// How a bulk transfer ended: all `size` bytes moved, fewer on a short packet (which ends a
// transfer in), a stall, or any other failure. A stalled endpoint has been cleared again
// already: the device keeps a halt until it is cleared, for every later transfer and every
// later program.
enum transfer_status { transfer_done, transfer_short, transfer_stalled, transfer_failed };
// One bulk transfer out or in. *moved is what went over the bus, also on failure.
transfer_status transport_send(libusb_device_handle* handle, const uint8_t* data, size_t size,
                               size_t* moved, const transport_timeouts& timeouts);
transfer_status transport_receive(libusb_device_handle* handle, uint8_t* data, size_t size,
                                  size_t* moved, const transport_timeouts& timeouts);

#endif
