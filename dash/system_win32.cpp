// The system's values on Windows: what the Win32 calls tell; the rest is said to be missing.
#include "source_system.h"

#include <windows.h>

// Joins the two 32-bit halves into one count, so that times can be added and subtracted.
static uint64_t ticks(FILETIME t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// A call that fails adds nothing, and system_read then fails the names that the previous reading
// gave. For the processors, kernel 900 with idle 700 inside it and user 100 make a total of 1000
// and 300 busy.
std::vector<value> system_read_platform(system_state* state, double now) {
    std::vector<value> values;
    FILETIME idle, kernel, user;
    if (GetSystemTimes(&idle, &kernel, &user)) {
        // Kernel time includes idle time.
        uint64_t total = ticks(kernel) + ticks(user), busy = total - ticks(idle);
        auto found = state->cpu.find("cpu");
        if (found == state->cpu.end() || total <= found->second.second)
            values.push_back(
                value_missing("cpu.percent", value_stale, "a rate needs a second reading", now));
        else
            values.push_back(value_number(
                "cpu.percent",
                100.0 * (busy - found->second.first) / (total - found->second.second), now));
        // Kept as (busy, total), the order that the subtraction above relies on.
        state->cpu["cpu"] = {busy, total};
    }
    MEMORYSTATUSEX memory = {};
    // GlobalMemoryStatusEx fails unless the structure's size is set before the call.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        double total = static_cast<double>(memory.ullTotalPhys);
        double free = static_cast<double>(memory.ullAvailPhys);
        values.push_back(value_number("memory.total_bytes", total, now));
        values.push_back(value_number("memory.used_bytes", total - free, now));
        values.push_back(value_number("memory.free_bytes", free, now));
        // Windows gives this as a whole percentage, so it can differ slightly from used over
        // total.
        values.push_back(value_number("memory.used_percent", memory.dwMemoryLoad, now));
    }
    values.push_back(value_number("uptime.seconds", GetTickCount64() / 1000.0, now));
    SYSTEM_POWER_STATUS power;
    // 255 means that the charge is unknown; no battery value is given then.
    if (GetSystemPowerStatus(&power) && power.BatteryLifePercent != 255)
        values.push_back(value_number("battery.percent", power.BatteryLifePercent, now));
    for (const char* name : {"load.1", "load.5", "load.15"})
        values.push_back(value_missing(name, value_failed, "not told on Windows", now));
    return values;
}
