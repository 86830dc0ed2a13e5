// The seven entries of a CH341 bridge library, as quorl binds them at run time.
// The vendor's Windows DLL exports them; on Linux and macOS our own libusb bridge and
// the simulated board export the same names with C linkage. Providers include this
// header so that a mismatch with what quorl calls fails at compile time.
#ifndef QUORL_CH341_H
#define QUORL_CH341_H

#include <stdint.h>

// Device indexes run from 0 to CH341_MAX_DEVICES - 1, as the vendor's library serves them;
// every provider and every caller keeps to this one count.
#define CH341_MAX_DEVICES 16

#ifdef _WIN32
// WINAPI: __stdcall on 32-bit, where the callee pops its arguments; 64-bit has one convention.
#define CH341_CALL __stdcall
// A DLL exports the entries through a .def file, which keeps the 32-bit names undecorated
// ("CH341OpenDevice", not "CH341OpenDevice@4"), as the vendor's DLL has them.
#define CH341_EXPORT
#else
#define CH341_CALL
#define CH341_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The vendor's HANDLE and PVOID are void*, BOOL is int, and ULONG is 32 bits on both Windows
// widths, so uint32_t serves everywhere.

// Opens bridge device `index`; gives (void*)-1 (INVALID_HANDLE_VALUE) when it cannot be opened.
typedef void*(CH341_CALL* ch341_open_fn)(uint32_t index);
// Closes bridge device `index`.
typedef void(CH341_CALL* ch341_close_fn)(uint32_t index);
// NUL-terminated name of the open device, owned by the library; NULL when there is none.
typedef void*(CH341_CALL* ch341_get_device_name_fn)(uint32_t index);
// Version of the driver or bridge; takes no argument.
typedef uint32_t(CH341_CALL* ch341_get_drv_version_fn)(void);
// Transfers at bridge address 0 or 1: *length in is the bytes to move, out the bytes moved.
// Nonzero means success.
typedef int(CH341_CALL* ch341_mem_fn)(uint32_t index, void* buffer, uint32_t* length);

// Entries beyond the seven, which a bridge library may lack; bound only where asked for, as
// the vendor's DLL header declares them (CH341DLL.H).
// The chip's version: 0x10 CH341, 0x20 CH341A, 0x30 CH341A3; 0 on failure.
typedef uint32_t(CH341_CALL* ch341_get_ver_ic_fn)(uint32_t index);
// The pins as bits into *status, below; 1 is a high level. Nonzero means success.
typedef int(CH341_CALL* ch341_get_status_fn)(uint32_t index, uint32_t* status);
#define CH341_PIN_DATA 0xFFu       /* D7-D0 */
#define CH341_PIN_ERR (1u << 8)    /* ERR# */
#define CH341_PIN_PEMP (1u << 9)   /* PEMP */
#define CH341_PIN_INT (1u << 10)   /* INT# */
#define CH341_PIN_SLCT (1u << 11)  /* SLCT */
#define CH341_PIN_WAIT (1u << 13)  /* WAIT# */
#define CH341_PIN_DATAS (1u << 14) /* DATAS#/READ# */
#define CH341_PIN_ADDRS (1u << 15) /* ADDRS#/ADDR */
#define CH341_PIN_RESET (1u << 16) /* RESET# */
#define CH341_PIN_WRITE (1u << 17) /* WRITE# */
#define CH341_PIN_SCL (1u << 22)   /* SCL */
#define CH341_PIN_SDA (1u << 23)   /* SDA */
// Milliseconds a USB write and a read may take; 0xFFFFFFFF (the vendor's default) waits for
// ever. Nonzero means success.
typedef int(CH341_CALL* ch341_set_timeout_fn)(uint32_t index, uint32_t write_ms, uint32_t read_ms);
// Not the vendor's: our own providers' (the libusb bridge, the simulated board), which explain
// on standard error why a device does not open, for the person at a command line. While
// `quiet` is nonzero they say nothing, so that a program asking every index in turn for the
// boards that are there prints no line per absent one. Gives the setting it replaces. The
// vendor's DLL prints nothing and lacks it.
typedef int(CH341_CALL* quorl_bridge_quiet_fn)(int quiet);
// Not the vendor's either: our own providers', so that a program looking for boards need not
// open every index again and again. Waits up to `timeout_ms` for a device to arrive or leave:
// 1 when one did since the last call returned (or may have: look again), 0 when the time passed
// without one, negative when the provider cannot tell here (then the caller polls). The first
// call counts from its own start. It may run on any thread while others transfer; calls come
// one at a time. The vendor's DLL lacks it.
typedef int(CH341_CALL* quorl_bridge_wait_fn)(uint32_t timeout_ms);

CH341_EXPORT void* CH341_CALL CH341OpenDevice(uint32_t index);
CH341_EXPORT void CH341_CALL CH341CloseDevice(uint32_t index);
CH341_EXPORT void* CH341_CALL CH341GetDeviceName(uint32_t index);
CH341_EXPORT uint32_t CH341_CALL CH341GetDrvVersion(void);
CH341_EXPORT int CH341_CALL CH341MemWriteAddr0(uint32_t index, void* buffer, uint32_t* length);
CH341_EXPORT int CH341_CALL CH341MemWriteAddr1(uint32_t index, void* buffer, uint32_t* length);
CH341_EXPORT int CH341_CALL CH341MemReadAddr0(uint32_t index, void* buffer, uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif
