// What each finding means and what the user does about it: pure functions of what was read,
// so that every verdict and every piece of advice is tested without hardware.
#ifndef QUORL_PROBE_JUDGE_H
#define QUORL_PROBE_JUDGE_H

#include "findings.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// A USB device of the chip's vendors, by its IDs.
struct id_meaning {
    bool parallel = false; // what quorl's bridge opens
    std::string mode;      // what the ID says the chip is
    std::string advice;    // when it is not the bridge quorl needs
};
// Whether `vendor` is one of the chip maker's (1a86, or the older 4348).
bool judge_vendor(uint16_t vendor);
id_meaning judge_id(uint16_t vendor, uint16_t product);
// A release (bcdDevice) as "3.04".
std::string release_text(uint16_t release);

// The chip's name for a chip version, or "" for one the vendor's header does not name.
std::string chip_name(uint32_t version);

// The pins of CH341GetStatus: WAIT# or RESET# low is named.
check judge_status(const std::string& step, uint32_t status);

// Register 0x25 as the chip answers it; `after_writes` when the bridge has switched it.
check judge_mode_register(const std::string& step, uint8_t value, bool after_writes);

// Whether this user may open the device node, and what to do when not (Linux).
struct access_facts {
    std::string node; // /dev/bus/usb/BBB/DDD
    bool exists = true;
    bool allowed = false; // read and write, as this user
    unsigned mode = 0;    // type and permission bits, as stat gives them
    std::string owner, group;
    bool in_group = false; // this user is a member of the node's group
    bool root = false;
    std::string rule; // where the project's udev rule is installed, or ""
};
check judge_access(const access_facts& facts);

// The kernel driver bound to interface 0 (Linux), "" for none.
check judge_driver(const std::string& interface_name, const std::string& driver);

// A frame sent in `seconds`, against the chip's ideal rate.
std::string rate_text(uint32_t bytes, double seconds);

#endif
