// The system's values on Linux, from proc/ and sys/ under the state's root.
#include "source_file.h"
#include "source_system.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// Far above any proc or sys file read here.
static constexpr size_t text_limit = 4 << 20;

// Reads to the file's end without asking its size first, which suits proc and sys: files there
// often report a size of 0.
static bool read_text(const std::string& path, std::string* text, std::string* error) {
    return file_read_text(path, text_limit, text, error);
}

// Appends one entry a line, without its newline; on failure *lines is left as it was.
static bool read_lines(const std::string& path, std::vector<std::string>* lines,
                       std::string* error) {
    std::string text;
    if (!read_text(path, &text, error)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines->push_back(line);
    return true;
}

static std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    // Nothing but blanks: substr would throw if it were given npos as its start.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A label as part of a name: blanks and dots would split it.
static std::string name_part(const std::string& label) {
    // "Package id 0" becomes "Package_id_0". Trimming comes first, so that blanks at the ends do
    // not turn into underscores.
    std::string part = trimmed(label);
    for (char& c : part)
        if (isspace(static_cast<unsigned char>(c)) || c == '.') c = '_';
    return part;
}

// Gives a whole group one reason. The names are then there from the first reading, when
// system_read has no earlier ones to miss.
static void all_failed(std::vector<value>* values, const std::vector<const char*>& names,
                       const std::string& reason, double now) {
    for (const char* name : names)
        values->push_back(value_missing(name, value_failed, reason, now));
}

// The lines hold times counted since boot, so use is the growth of busy over the growth of total
// between two readings. Busy going from 200 to 225 while total goes from 1000 to 1100 gives 100 *
// 25 / 100 = 25 percent. The "cpu" line sums all processors; "cpu3" gives cpu.3.percent.
static void read_cpu(system_state* state, const std::string& proc, double now,
                     std::vector<value>* values) {
    std::vector<std::string> lines;
    std::string error;
    if (!read_lines(proc + "/stat", &lines, &error)) {
        // The processors' own names cannot be listed without the file; system_read fails those
        // that the previous reading gave.
        all_failed(values, {"cpu.percent", "cpu.count"}, error, now);
        return;
    }
    unsigned cores = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 3, "cpu") != 0) continue;
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        // user nice system idle iowait irq softirq steal; guest time is inside user's already.
        uint64_t total = 0, idle = 0, field = 0;
        // Stops after eight fields, or earlier where a line is shorter. Going on would count guest
        // time twice.
        for (int i = 0; i < 8 && fields >> field; ++i) {
            total += field;
            // Time spent waiting for a disk counts as idle, not as busy.
            if (i == 3 || i == 4) idle += field;
        }
        std::string name = "cpu.percent";
        if (label != "cpu") {
            name = "cpu." + label.substr(3) + ".percent";
            ++cores;
        }
        uint64_t busy = total - idle;
        // The times are unsigned: a total that did not grow would divide by zero or wrap, and a
        // busy time that fell would give a huge percentage. Both cases come out stale.
        auto found = state->cpu.find(label);
        if (found == state->cpu.end())
            values->push_back(
                value_missing(name, value_stale, "a rate needs a second reading", now));
        else if (total <= found->second.second || busy < found->second.first)
            values->push_back(value_missing(name, value_stale, "no time counted since", now));
        else
            values->push_back(value_number(
                name, 100.0 * (busy - found->second.first) / (total - found->second.second), now));
        // Stored whichever case was taken, so that the next reading measures from this one.
        state->cpu[label] = {busy, total};
    }
    values->push_back(value_number("cpu.count", cores, now));
}

static void read_load(const std::string& proc, double now, std::vector<value>* values) {
    std::string text, error;
    double load[3];
    // The averages over 1, 5 and 15 minutes come first; the fields after them are ignored. Only a
    // failed read fills error, so an empty one below means that the text was read but did not
    // parse.
    if (!read_text(proc + "/loadavg", &text, &error) ||
        sscanf(text.c_str(), "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
        all_failed(values, {"load.1", "load.5", "load.15"},
                   error.empty() ? "loadavg: three figures were expected" : error, now);
        return;
    }
    values->push_back(value_number("load.1", load[0], now));
    values->push_back(value_number("load.5", load[1], now));
    values->push_back(value_number("load.15", load[2], now));
}

// Memory, swap and disks share this. The percentage is of used plus available, not of the total: a
// disk of 100 blocks with 90 used and 5 open to ordinary users is 90 / 95, about 94.7 percent
// full.
static void push_use(std::vector<value>* values, const std::string& prefix, double total,
                     double used, double available, double now) {
    // A total of 1000 with 1200 available would make -200 used; it becomes 0, and the percentage
    // with it.
    used = std::max(0.0, used); // a garbled meminfo says more is free than there is
    values->push_back(value_number(prefix + ".total_bytes", total, now));
    values->push_back(value_number(prefix + ".used_bytes", used, now));
    values->push_back(value_number(prefix + ".free_bytes", available, now));
    // 0 on a machine without swap, where the division would give no number.
    double whole = used + available;
    values->push_back(
        value_number(prefix + ".used_percent", whole > 0 ? 100 * used / whole : 0, now));
}

static void read_memory(const std::string& proc, double now, std::vector<value>* values) {
    static const std::vector<const char*> names = {
        "memory.total_bytes", "memory.used_bytes", "memory.free_bytes", "memory.used_percent",
        "swap.total_bytes",   "swap.used_bytes",   "swap.free_bytes",   "swap.used_percent"};
    std::vector<std::string> lines;
    std::string error;
    if (!read_lines(proc + "/meminfo", &lines, &error)) {
        all_failed(values, names, error, now);
        return;
    }
    std::map<std::string, double> kib;
    for (const std::string& line : lines) {
        size_t colon = line.find(':');
        // Kept by name, so the order of the lines does not matter. atof skips the blanks after the
        // colon and stops before "kB".
        if (colon != std::string::npos) kib[line.substr(0, colon)] = atof(line.c_str() + colon + 1);
    }
    // Tested with count because [] gives 0 for an absent name. For the swap lines below that 0 is
    // the answer wanted: no swap.
    if (!kib.count("MemTotal")) {
        all_failed(values, names, "meminfo: no MemTotal", now);
        return;
    }
    // Kernels before 3.14 have no MemAvailable: what they would reclaim, roughly.
    double available = kib.count("MemAvailable") ? kib["MemAvailable"]
                                                 : kib["MemFree"] + kib["Buffers"] + kib["Cached"];
    double total = kib["MemTotal"] * 1024;
    // Used is whatever is not available, so cache that the kernel can reclaim does not count as
    // used.
    push_use(values, "memory", total, total - available * 1024, available * 1024, now);
    double swap = kib["SwapTotal"] * 1024, swap_free = kib["SwapFree"] * 1024;
    push_use(values, "swap", swap, swap - swap_free, swap_free, now);
}

static void read_uptime(const std::string& proc, double now, std::vector<value>* values) {
    std::string text, error;
    double seconds = 0;
    // The first figure is the seconds since boot; the second one, idle time, is not read.
    if (!read_text(proc + "/uptime", &text, &error) || sscanf(text.c_str(), "%lf", &seconds) != 1) {
        all_failed(values, {"uptime.seconds"}, error.empty() ? "uptime: no figure" : error, now);
        return;
    }
    values->push_back(value_number("uptime.seconds", seconds, now));
}

// Devices that only stand for memory or files.
static bool pseudo_disk(const std::string& name) {
    // Matched by prefix: "loop0" and "ram1" are left out, "sda" and "dm-0" stay.
    return name.compare(0, 4, "loop") == 0 || name.compare(0, 3, "ram") == 0;
}

// Partitions have lines of their own, so adding up all the disks' rates would count the same bytes
// twice. When diskstats cannot be read nothing is added here, and system_read fails the names
// given before.
static void read_disk_rates(system_state* state, const std::string& proc, double now,
                            std::vector<value>* values) {
    std::vector<std::string> lines;
    std::string error;
    if (!read_lines(proc + "/diskstats", &lines, &error)) return;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        unsigned major, minor;
        std::string name;
        uint64_t reads, merged, sectors_read, reading_ms, writes, writes_merged, sectors_written;
        if (!(fields >> major >> minor >> name >> reads >> merged >> sectors_read >> reading_ms >>
              writes >> writes_merged >> sectors_written) ||
            pseudo_disk(name))
            continue;
        // Sectors here are 512 bytes whatever the device's own.
        std::string prefix = "disk." + name;
        // 2048 more sectors after 2 seconds are 1048576 bytes, so 524288 a second. The counter is
        // kept under the full value name, which holds reads and writes apart.
        values->push_back(
            system_rate(state, prefix + ".read_bytes_per_s", sectors_read * 512, now));
        values->push_back(
            system_rate(state, prefix + ".write_bytes_per_s", sectors_written * 512, now));
    }
}

static void read_net_rates(system_state* state, const std::string& proc, double now,
                           std::vector<value>* values) {
    std::vector<std::string> lines;
    std::string error;
    if (!read_lines(proc + "/net/dev", &lines, &error)) return;
    for (const std::string& line : lines) {
        // Split at the colon before the fields are read, since a count can follow it with no
        // blank: "eth0:123456".
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue; // the two heading lines
        std::string name = trimmed(line.substr(0, colon));
        std::istringstream fields(line.substr(colon + 1));
        // Eight receive columns come first: field 0 is the bytes received, and field 8, the ninth,
        // the bytes sent.
        uint64_t field[9];
        int got = 0;
        while (got < 9 && fields >> field[got]) ++got;
        if (got < 9) continue;
        std::string prefix = "net." + name;
        values->push_back(system_rate(state, prefix + ".rx_bytes_per_s", field[0], now));
        values->push_back(system_rate(state, prefix + ".tx_bytes_per_s", field[8], now));
    }
}

// Mount points escape blanks and backslashes as octal: "\040".
static std::string unescape_mount(const std::string& field) {
    std::string out;
    // "/mnt/my\040disk" becomes "/mnt/my disk", as octal 040 is 32, a blank. A backslash without
    // three digits after it is copied as it stands.
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            isdigit(static_cast<unsigned char>(field[i + 1])) &&
            isdigit(static_cast<unsigned char>(field[i + 2])) &&
            isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            // Passes the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

static bool statvfs_space(bool real_root, const std::string& mount, disk_space* space,
                          std::string* error) {
    if (!real_root) {
        *error = "disk space is read under the real root only";
        return false;
    }
    struct statvfs st;
    if (statvfs(mount.c_str(), &st) != 0) {
        *error = "cannot tell " + mount + "'s space: " + strerror(errno);
        return false;
    }
    // The block counts are in units of f_frsize; f_bsize serves where that is 0.
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space->total_bytes = st.f_blocks * unit;
    // f_bfree includes the blocks reserved for root and f_bavail does not, so used and free can
    // add up to less than the total.
    space->used_bytes = (st.f_blocks - st.f_bfree) * unit;
    space->free_bytes = st.f_bavail * unit;
    return true;
}

static void read_disk_space(const system_state* state, bool real_root, const std::string& proc,
                            double now, std::vector<value>* values) {
    std::vector<std::string> lines;
    std::string error;
    if (!read_lines(proc + "/self/mounts", &lines, &error)) return;
    std::vector<std::string> mounts;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string device, mount;
        if (!(fields >> device >> mount)) continue;
        // Decoded before it is compared or used: statvfs needs the real path, and the value names
        // carry it.
        mount = unescape_mount(mount);
        // Filesystems on devices, and the root whatever it is (overlay in a container).
        if ((device.empty() || device[0] != '/') && mount != "/") continue;
        // A mount point is listed twice when one filesystem is mounted over another; both lines
        // would give the same value names.
        if (std::find(mounts.begin(), mounts.end(), mount) == mounts.end()) mounts.push_back(mount);
    }
    for (const std::string& mount : mounts) {
        disk_space space;
        std::string why;
        // A reader set in the state replaces statvfs and is asked under any root.
        bool known = state->space ? state->space(mount, &space, &why)
                                  : statvfs_space(real_root, mount, &space, &why);
        std::string prefix = "disk." + mount;
        if (!known) {
            // A mount that cannot be told fails its own four names, and the others go on.
            for (const char* field :
                 {".total_bytes", ".used_bytes", ".free_bytes", ".used_percent"})
                values->push_back(value_missing(prefix + field, value_failed, why, now));
            continue;
        }
        push_use(values, prefix, space.total_bytes, space.used_bytes, space.free_bytes, now);
    }
}

// A folder that cannot be opened gives an empty list, and an error midway ends the list with what
// was found. Directory order is arbitrary, and the callers depend on which chip or battery comes
// first, hence the sort. It goes by characters: hwmon10 stands before hwmon2.
static std::vector<fs::path> listing(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// An unreadable file and a blank first line both give "", which the callers treat alike.
static std::string file_line(const fs::path& path) {
    std::string text, error;
    if (!read_text(path.string(), &text, &error)) return "";
    return trimmed(text.substr(0, text.find('\n')));
}

// tempN_input in millidegrees Celsius, fanN_input in revolutions a minute; each named by its
// label file when there is one, else by "tempN".
static void read_sensors(const std::string& sys, double now, std::vector<value>* values) {
    std::vector<std::string> chips;
    for (const fs::path& chip : listing(sys + "/class/hwmon")) {
        std::string name = name_part(file_line(chip / "name"));
        if (name.empty()) name = chip.filename().string();
        // Two chips of one name (two NVMe drives): the later ones carry their folder's name.
        if (std::find(chips.begin(), chips.end(), name) != chips.end())
            name += "_" + chip.filename().string();
        chips.push_back(name);
        for (const fs::path& file : listing(chip)) {
            std::string base = file.filename().string();
            const std::string suffix = "_input";
            // The length is tested first, as the unsigned subtraction below would wrap for a
            // shorter name.
            if (base.size() <= suffix.size() ||
                base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            std::string sensor = base.substr(0, base.size() - suffix.size());
            bool temp = sensor.compare(0, 4, "temp") == 0;
            // Voltages and currents end in "_input" too and are passed over.
            if (!temp && sensor.compare(0, 3, "fan") != 0) continue;
            std::string label = name_part(file_line(chip / (sensor + "_label")));
            std::string value_name =
                (temp ? "temp." : "fan.") + name + "." + (label.empty() ? sensor : label);
            std::string reading = file_line(file);
            char* end = nullptr;
            // The whole line has to be a number: "45000" for a temperature gives 45, "1200" for a
            // fan stays 1200. A sensor that cannot be read leaves "" here and is given as failed,
            // not left out.
            double figure = strtod(reading.c_str(), &end);
            if (reading.empty() || *end != '\0')
                values->push_back(
                    value_missing(value_name, value_failed, "cannot read " + file.string(), now));
            else
                values->push_back(value_number(value_name, temp ? figure / 1000 : figure, now));
        }
    }
}

// Each battery as battery.<name>.percent and .status; the first as battery.percent and
// battery.status.
static void read_batteries(const std::string& sys, double now, std::vector<value>* values) {
    bool first = true;
    for (const fs::path& supply : listing(sys + "/class/power_supply")) {
        // Mains adapters are listed in this folder too.
        if (file_line(supply / "type") != "Battery") continue;
        std::string capacity = file_line(supply / "capacity");
        if (capacity.empty()) continue;
        std::string status = file_line(supply / "status");
        std::string prefix = "battery." + name_part(supply.filename().string());
        // If BAT0 comes first it gives battery.percent and battery.BAT0.percent from one figure;
        // BAT1 then gives battery.BAT1.percent alone.
        for (const std::string& p : first ? std::vector<std::string>{"battery", prefix}
                                          : std::vector<std::string>{prefix}) {
            values->push_back(value_parsed(p + ".percent", capacity, now));
            if (!status.empty()) values->push_back(value_text(p + ".status", status, now));
        }
        // Reached only by a battery with a capacity, so one without it does not take the short
        // names.
        first = false;
    }
}

// The processor, disk and network readers replace what *state holds, so each call counts as a
// reading: a second one at the same `now` gives stale rates.
std::vector<value> system_read_platform(system_state* state, double now) {
    std::string root = state->root.empty() ? "/" : state->root;
    // "/" becomes "", which makes the paths "/proc" and "/sys", and "/tmp/box/" gives
    // "/tmp/box/proc". An empty root is thus the real one, as read_disk_space is told below.
    if (root.back() == '/') root.pop_back();
    const std::string proc = root + "/proc", sys = root + "/sys";
    std::vector<value> values;
    read_cpu(state, proc, now, &values);
    read_load(proc, now, &values);
    read_memory(proc, now, &values);
    read_uptime(proc, now, &values);
    read_disk_space(state, root.empty(), proc, now, &values);
    read_disk_rates(state, proc, now, &values);
    read_net_rates(state, proc, now, &values);
    read_sensors(sys, now, &values);
    read_batteries(sys, now, &values);
    return values;
}
