// The system's own values: processors, load, memory, disks, network, sensors, uptime, battery.
#ifndef QUORL_DASH_SOURCE_SYSTEM_H
#define QUORL_DASH_SOURCE_SYSTEM_H

#include "value.h"

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct disk_space {
    uint64_t total_bytes = 0;
    uint64_t used_bytes = 0;
    uint64_t free_bytes = 0; // available to ordinary users
};
// A mount's space; false with *error when it cannot be told.
using disk_space_reader =
    std::function<bool(const std::string& mount, disk_space* space, std::string* error)>;

// A counter as last read, for a rate from the next reading.
struct counter_reading {
    uint64_t count = 0;
    double at = 0;
};

struct system_state {
    std::string root = "/"; // where proc/ and sys/ are looked for
    // Empty: statvfs, under the real root only (a fixture's mounts are not the machine's).
    disk_space_reader space;
    // The previous readings: CPU time (busy, total) by "cpu" or "cpuN", counters by value name.
    std::map<std::string, std::pair<uint64_t, uint64_t>> cpu;
    std::map<std::string, counter_reading> counters;
    std::vector<std::string> last_names; // what the previous reading gave
};

// The names, numbers all (percent 0-100, bytes, seconds, degrees Celsius, revolutions a
// minute) but battery's status:
//   cpu.percent, cpu.<n>.percent, cpu.count; load.1, load.5, load.15;
//   memory. and swap. total_bytes, used_bytes, free_bytes, used_percent;
//   disk.<mount>. the same four ("disk./.used_percent"), for filesystems on devices and "/";
//   disk.<device>.read_bytes_per_s, .write_bytes_per_s; net.<interface>.rx_bytes_per_s,
//   .tx_bytes_per_s; temp.<chip>.<label>, fan.<chip>.<label> (blanks and dots in either
//   made "_"; no label: "temp1"; a second chip of a name: "<name>_hwmonN"); uptime.seconds;
//   battery.<name>.percent and .status ("Charging"...), the first battery's also as
//   battery.percent and battery.status.
// One reading of everything the platform tells. Rates and CPU use come from the previous
// reading in *state: the first gives them stale. A name the previous reading gave and this one
// does not comes back failed.
std::vector<value> system_read(system_state* state, double now);

// The platform's part of it (system_linux.cpp, system_win32.cpp), updating the readings.
std::vector<value> system_read_platform(system_state* state, double now);
// A rate from the counter's previous reading in *state, which this one replaces: stale for
// the first, or when the counter went back.
value system_rate(system_state* state, const std::string& name, uint64_t count, double now);

#endif
