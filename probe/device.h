// The checks made through the bridge library's entries: open, the timeout, the chip version,
// the pins and the mode register; with writes, the control register and timed frames; then
// version and pins again. They take the seam and its optional entries, so that tests hand them
// tables of their own.
#ifndef QUORL_PROBE_DEVICE_H
#define QUORL_PROBE_DEVICE_H

#include "bridge_ops.h"
#include "findings.h"

#include <stdint.h>

#include <functional>
#include <string>

struct probe_options {
    uint32_t index = 0;
    bool write = false;
    std::string open_advice; // where to look when the library opens nothing
};

// Reads the mode register the platform's way, as a check; `after_writes` once the bridge has
// switched the chip. Empty where the platform cannot.
using mode_reader = std::function<check(bool after_writes)>;

// Opens the device: the check, not yet reported, and whether it opened.
check probe_open(const bridge_ops& bridge, const probe_options& options, bool* opened);

// What follows a successful open, each check reported as it is made; the device is closed at
// the end.
void probe_session(const bridge_ops& bridge, const bridge_extras& extras,
                   const probe_options& options, const mode_reader& read_mode, report* r);

#endif
