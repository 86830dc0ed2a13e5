// Bulk payloads of MEM transfers (the layout is in ch341/wire.h). Pure functions, so that
// the byte layout is tested without a device and without libusb.
#ifndef QUORL_BRIDGE_PACKET_H
#define QUORL_BRIDGE_PACKET_H

#include "wire.h"

#include <stddef.h>
#include <stdint.h>

// Long writes go out in transfers of at most this many packets (16 KiB on the wire, what
// usbfs takes in one URB), each ending on a packet boundary.
constexpr size_t packet_max_per_transfer = 512;
// Data bytes in one such transfer.
constexpr size_t packet_transfer_data = packet_max_per_transfer * ch341_packet_data;

// Packets needed to write `size` data bytes.
size_t packet_count(size_t size);
// Bytes on the wire for `size` data bytes: the data plus one command byte a packet.
size_t packet_wire_bytes(size_t size);
// Lays out `size` bytes of `data` as packets led by `command` in `out`, which holds at
// least packet_wire_bytes(size) bytes; gives the bytes laid out.
size_t packet_build_write(uint8_t command, const uint8_t* data, size_t size, uint8_t* out);
// Data bytes the chip took when the first `wire` bytes of the packets for `size` data
// bytes went out: 31 a whole packet, plus whatever data a cut-off packet carried.
size_t packet_data_sent(size_t size, size_t wire);
// The largest read chunk for chip `version`.
size_t packet_read_chunk(uint8_t version);
// The read request for `n` bytes (n at most 255) in `out`; gives its size, 2.
size_t packet_build_read(size_t n, uint8_t out[2]);

#endif
