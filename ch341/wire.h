// The CH341 in parallel (MEM) mode on the USB bus: every byte our libusb bridge (bridge/) puts
// there, and what quorl-probe holds a capture to. Each fact names where it is published.
//
// USB identity
//   vendor 0x1a86 (older chips 0x4348), product 0x5512 in parallel mode (the CH341
//   datasheet's product IDs, which the chip's strap pins or EEPROM choose); one
//   configuration; interface 0 (its descriptors, as lsusb -v shows them):
//     0x02  bulk OUT, 32-byte packets: commands and the data they carry
//     0x82  bulk IN, 32-byte packets: read data
//     0x81  interrupt IN, not used
//
// Control requests on endpoint 0
//   Chip version    bmRequestType C0, bRequest 5F, wValue 0000, wIndex 0000, wLength 2
//                   IN data: byte 0 the version (10 CH341, 20 CH341A, 30 CH341A3: CH341DLL.H,
//                   CH341GetVerIC), byte 1 not used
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
//   Register read   bmRequestType C0, bRequest 95, wValue two register numbers, wLength 2
//                   (the kernel's serial driver, drivers/usb/serial/ch341.c): the bridge never
//                   sends it; quorl-probe reads the mode register with it.
//
// MEM write (bulk OUT on 0x02), a train of packets:
//   byte 0       A6 for address 0, A7 for address 1 (CH341DLL.H, mCH341_PARA_CMD_W0, _W1)
//   bytes 1..31  data, in order
//   Every packet but the last is exactly 32 bytes; the last carries the remaining 1 to 31
//   data bytes. A transfer ends on a packet boundary, or the chip would take the next
//   data byte for a command byte. 4,096 data bytes: 132 packets of 32 bytes and one of
//   5, 4,229 bytes in all; 1,536 data bytes: 49 of 32 and one of 18, 1,586 bytes.
//
// MEM read at address 0 (bulk), one chunk of n bytes at a time:
//   OUT on 0x02  AC n        (CH341DLL.H, mCH341_PARA_CMD_R0) n at most 31, or 224 from chip
//                            version 20 on
//   IN on 0x82   n data bytes
//
// Pin status (bulk), only for CH341GetStatus:
//   OUT on 0x02  A0          (CH341DLL.H, mCH341_PARA_CMD_STS)
//   IN on 0x82   the pins, bits 0-23 as CH341GetStatus numbers them (ch341.h), low byte
//                first: 3 bytes
//
// Halt cleared (a stalled 0x02): the standard CLEAR_FEATURE(ENDPOINT_HALT) request, 02 01 0000
// and the endpoint in wIndex (USB 2.0, 9.4.1).
#ifndef QUORL_CH341_WIRE_H
#define QUORL_CH341_WIRE_H

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t ch341_vendor = 0x1a86;
constexpr uint16_t ch341_vendor_old = 0x4348;
constexpr uint16_t ch341_product_parallel = 0x5512;
// The other modes' IDs, which quorl cannot use (the datasheet); 7523 is the CH340's, a
// serial-only chip of the same maker.
constexpr uint16_t ch341_product_serial = 0x5523;
constexpr uint16_t ch341_product_printer = 0x5584;
constexpr uint16_t ch340_product = 0x7523;

constexpr int ch341_interface = 0;
constexpr unsigned char ch341_bulk_out = 0x02;
constexpr unsigned char ch341_bulk_in = 0x82;

// bmRequestType of the vendor requests, IN and OUT (USB 2.0, 9.3: vendor, to the device).
constexpr uint8_t ch341_request_in = 0xC0;
constexpr uint8_t ch341_request_out = 0x40;
constexpr uint8_t ch341_request_version = 0x5F;
constexpr uint8_t ch341_request_mode = 0x9A;
constexpr uint8_t ch341_request_read_register = 0x95;
constexpr uint8_t ch341_request_init = 0xB1;

// Register 0x25 holds the mode; the vendor's header numbers the modes 00 EPP (V1.7), 01 EPP
// (V1.9), 02 MEM, 03 ECP (CH341DLL.H).
constexpr uint8_t ch341_register_mode = 0x25;
constexpr uint8_t ch341_mode_mem = 0x02;
constexpr uint8_t ch341_mode_ecp = 0x03;
constexpr uint16_t ch341_mode_value = ch341_register_mode << 8 | ch341_register_mode;
constexpr uint16_t ch341_mode_index = ch341_mode_mem << 8 | ch341_mode_mem;
constexpr uint16_t ch341_init_value = ch341_mode_mem << 8 | 0x02;
constexpr uint16_t ch341_init_index = 0x0000;

constexpr uint8_t ch341_version_ch341 = 0x10;
constexpr uint8_t ch341_version_a = 0x20;
constexpr uint8_t ch341_version_a3 = 0x30;

constexpr uint8_t ch341_mem_write_addr0 = 0xA6;
constexpr uint8_t ch341_mem_write_addr1 = 0xA7;
constexpr uint8_t ch341_mem_read_addr0 = 0xAC;
constexpr uint8_t ch341_status = 0xA0;
constexpr size_t ch341_status_bytes = 3;

constexpr size_t ch341_packet_bytes = 32;
constexpr size_t ch341_packet_data = ch341_packet_bytes - 1;
constexpr size_t ch341_read_chunk = 31;
constexpr size_t ch341_read_chunk_a = 224;

// CLEAR_FEATURE(ENDPOINT_HALT): bmRequestType 02 (standard, to an endpoint), bRequest 01,
// wValue 0 (the feature ENDPOINT_HALT).
constexpr uint8_t usb_request_to_endpoint = 0x02;
constexpr uint8_t usb_request_clear_feature = 0x01;

// Ours, not the chip's: how long one transfer may take before it is given up. A block of
// 4,096 bytes takes about 5 ms at the chip's MEM rate, so only a stuck board reaches it: one
// that holds WAIT# low makes the chip NAK for as long as it does (the datasheet), and the
// vendor's DLL waits for ever unless it is given a timeout (CH341SetTimeout).
constexpr uint32_t ch341_transfer_timeout_ms = 1000;

#endif
