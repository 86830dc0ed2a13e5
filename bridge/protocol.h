// The CH341 in parallel (MEM) mode, as this library speaks to it: every byte that goes
// on the USB bus. packet.cpp builds the bulk payloads, transport.cpp moves them.
//
// USB identity
//   vendor 0x1a86 (older chips 0x4348), product 0x5512; one configuration; interface 0:
//     0x02  bulk OUT, 32-byte packets: commands and the data they carry
//     0x82  bulk IN, 32-byte packets: read data
//     0x81  interrupt IN, not used
//
// Control requests on endpoint 0
//   Chip version    bmRequestType C0, bRequest 5F, wValue 0000, wIndex 0000, wLength 2
//                   IN data: byte 0 the version (10 CH341, 20 CH341A, 30 CH341A3),
//                   byte 1 not used
//   Enter MEM mode  bmRequestType 40, bRequest 9A, wValue 2525, wIndex 0202, wLength 0
//                   A register write: wValue names register 0x25 twice, wIndex gives it 02
//                   (MEM) twice (the vendor's Linux parallel driver ch34x_pis.c). The chip
//                   starts in EPP mode after reset (the CH341 datasheet). Sent once per
//                   connection before the first MEM transfer, and again after any failed
//                   transfer.
//   Parallel init   bmRequestType 40, bRequest B1, wValue 0202, wIndex 0000, wLength 0
//                   MEM mode in wValue's high byte, 02 in its low byte (ch34x_pis.c); pulses
//                   the chip's RST# low (CH341DLL.H, CH341InitParallel), which may reset the
//                   board behind it. Sent only with QUORL_BRIDGE_INIT=1, once per connection,
//                   after its first mode switch.
//
// MEM write (bulk OUT on 0x02), a train of packets:
//   byte 0       A6 for address 0, A7 for address 1
//   bytes 1..31  data, in order
//   Every packet but the last is exactly 32 bytes; the last carries the remaining 1 to 31
//   data bytes. A transfer ends on a packet boundary, or the chip would take the next
//   data byte for a command byte. 4,096 data bytes: 132 packets of 32 bytes and one of
//   5, 4,229 bytes in all; 1,536 data bytes: 49 of 32 and one of 18, 1,586 bytes.
//
// MEM read at address 0 (bulk), one chunk of n bytes at a time:
//   OUT on 0x02  AC n        n at most 31, or 224 from chip version 20 on
//   IN on 0x82   n data bytes
//
// Pin status (bulk), only for CH341GetStatus:
//   OUT on 0x02  A0          (CH341DLL.H, mCH341_PARA_CMD_STS)
//   IN on 0x82   the pins, bits 0-23 as CH341GetStatus numbers them, low byte first: 3 bytes
#ifndef QUORL_BRIDGE_PROTOCOL_H
#define QUORL_BRIDGE_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t ch341_vendor = 0x1a86;
constexpr uint16_t ch341_vendor_old = 0x4348;
constexpr uint16_t ch341_product_parallel = 0x5512;

constexpr int ch341_interface = 0;
constexpr unsigned char ch341_bulk_out = 0x02;
constexpr unsigned char ch341_bulk_in = 0x82;

constexpr uint8_t ch341_request_version = 0x5F;
constexpr uint8_t ch341_request_mode = 0x9A;
constexpr uint16_t ch341_mode_value = 0x2525;
constexpr uint16_t ch341_mode_index = 0x0202;
constexpr uint8_t ch341_request_init = 0xB1;
constexpr uint16_t ch341_init_value = 0x0202;
constexpr uint16_t ch341_init_index = 0x0000;

constexpr uint8_t ch341_mem_write_addr0 = 0xA6;
constexpr uint8_t ch341_mem_write_addr1 = 0xA7;
constexpr uint8_t ch341_mem_read_addr0 = 0xAC;
constexpr uint8_t ch341_status = 0xA0;
constexpr size_t ch341_status_bytes = 3;

constexpr size_t ch341_packet_bytes = 32;
constexpr size_t ch341_packet_data = ch341_packet_bytes - 1;
constexpr size_t ch341_read_chunk = 31;
constexpr size_t ch341_read_chunk_a = 224;
constexpr uint8_t ch341_version_a = 0x20;

#endif
