// The capture check's cost on two captures that once took it long: a stream of register
// packets (8.6 MB) and a run of 8,000 bulk INs. Writes them, then reads
// each as quorl-probe --compare does, and prints the time and the peak memory of the read.
// Usage: probe_capture_bench DIR        writes the captures into DIR and measures each
//        probe_capture_bench FILE       measures one (a fresh process: its own peak memory)
#include "bus_check.h"
#include "bus_oracle.h"
#include "capture_writer.h"
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

static std::vector<wire_transfer> connection_start() {
    return transfers_of({version_request(), mode_switch()});
}

// 2,100 transfers of 128 A7 packets, each writing the register 31 times.
static std::vector<wire_transfer> register_stream() {
    std::vector<wire_transfer> t = connection_start();
    std::vector<uint8_t> bytes;
    for (int packet = 0; packet < 128; ++packet) {
        bytes.push_back(0xA7);
        bytes.insert(bytes.end(), 31, 0x02);
    }
    for (int i = 0; i < 2100; ++i) t.push_back({usb_bulk_out, bytes, {}, 0, SIZE_MAX});
    return t;
}

// 8,000 bulk INs, each after a register write and a status command: every step before one is
// a place its answer might belong.
static std::vector<wire_transfer> reads() {
    std::vector<wire_transfer> t = connection_start();
    for (int i = 0; i < 8000; ++i) {
        t.push_back({usb_bulk_out, {0xA7, uint8_t(i % 2 ? 0x02 : 0x00)}, {}, 0, SIZE_MAX});
        t.push_back({usb_bulk_in, {}, std::vector<uint8_t>(32, 0x5A), 0, SIZE_MAX});
    }
    return t;
}

static long peak_kib() {
#ifdef _WIN32
    return -1;
#else
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
#endif
}

static int measure(const std::string& file) {
    auto start = std::chrono::steady_clock::now();
    usb_capture info;
    bus_check checked;
    std::string unreadable, why;
    bool ok = bus_check_file(file, false, &info, &checked, &unreadable, &why);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%s: %.1f MB, %zu records: read and checked in %.3f s, peak memory %.1f MiB%s%s\n",
           file.c_str(), std::filesystem::file_size(file) / 1e6, info.records, seconds,
           peak_kib() / 1024.0, ok ? "" : ": ", ok ? "" : (unreadable + why).c_str());
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: probe_capture_bench DIR|FILE\n");
        return 2;
    }
    std::string where = argv[1];
    if (!std::filesystem::is_directory(where)) return measure(where);
    const std::pair<const char*, std::vector<wire_transfer> (*)()> captures[] = {
        {"registers.pcap", register_stream}, {"reads.pcap", reads}};
    int status = 0;
    for (const auto& [name, make] : captures) {
        std::string file = where + "/" + name;
        write_file(file, capture_file(make(), usbmon_pcap));
        // Each in a process of its own, so that its peak memory is its own.
        std::string command = "\"" + std::string(argv[0]) + "\" \"" + file + "\"";
        if (system(command.c_str()) != 0) status = 1;
    }
    return status;
}
