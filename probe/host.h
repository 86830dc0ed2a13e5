// What the platform tells of the chip before any bridge opens it, and of the bridge library
// it loaded, one definition per platform: libusb and sysfs on Linux (host_posix.cpp),
// SetupAPI on Windows (host_win32.cpp).
#ifndef QUORL_PROBE_HOST_H
#define QUORL_PROBE_HOST_H

#include "judge.h"

#include <stdint.h>

#include <string>
#include <vector>

// A device of the chip's vendors (1a86, 4348) on the bus.
struct usb_found {
    uint16_t vendor = 0, product = 0, release = 0;
    std::string where; // "bus 3 port 2 address 5"; on Windows its location
    unsigned bus = 0, address = 0;
    std::string node;      // Linux: its device node; Windows: its instance ID
    std::string interface; // Linux: interface 0's name in sysfs ("3-2:1.0")
    bool driver_known = false;
    std::string driver; // the driver holding interface 0 (Windows: the device's service)
};

// Every device of the chip's vendors, in the order the bridge counts them. False, with *why,
// when the bus cannot be listed at all.
bool usb_find(std::vector<usb_found>* found, std::string* why);

// Whether this user may open the device, as a check; skip where the platform has no such
// thing to check.
check usb_access(const usb_found& device);

// The driver check, as the platform names drivers.
check usb_driver(const usb_found& device);

// Register 0x25 read with the serial driver's register read (C0 95), on a handle of the
// probe's own. `stalled` when the chip refused it.
enum register_read { register_done, register_stalled, register_unsupported, register_failed };
register_read usb_read_mode_register(const usb_found& device, uint8_t* value, std::string* why);

// The file of the loaded library that holds `entry`, or "".
std::string library_path(const void* entry);

// The capture the bridge writes this run: the user's QUORL_BRIDGE_CAPTURE, else one the probe
// asks for in the temporary folder (*ours), to be read after the connection; "" where the
// bridge writes none.
std::string bridge_capture(bool* ours);

// What to do when the library cannot be loaded, or opens nothing.
extern const char* const library_advice;
extern const char* const open_advice;

#endif
