// Prints what one frame costs through the libusb bridge: bytes and packets on the bus
// against the floor of the 235-call schedule, bulk transfers per frame, and host CPU time.
// Runs `quorl --fill` against an emulated CH341; no hardware.
#include "usb_emulator.h"
#include "harness.h"
#include "packet.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <vector>

static double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

static double children_cpu() {
    rusage use;
    getrusage(RUSAGE_CHILDREN, &use);
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

static double process_cpu() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The library's own work for one frame: laying out the 235 calls' packets.
static double layout_cpu_per_frame() {
    std::vector<uint8_t> block(4096, 0x5A), wire(packet_wire_bytes(4096));
    const int frames = 200;
    size_t sink = 0;
    double start = process_cpu();
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < 234; ++k)
            sink += packet_build_write(0xA6, block.data(), 4096, wire.data());
        sink += packet_build_write(0xA6, block.data(), 1536, wire.data());
    }
    double used = (process_cpu() - start) / frames;
    // Checked, so that the layout is neither skipped nor wrong.
    return sink == size_t{frames} * 991172 ? used : -1;
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 5;
    if (frames < 1) frames = 1;
    std::string work = workspace_make();
    size_t bulk_bytes = 0, packets = 0, bulk_transfers = 0, controls = 0;
    double cpu = 0;
    for (int f = 0; f < frames; ++f) {
        std::string error;
        if (!emulator_start({usb_device{}}, {}, &error)) {
            fprintf(stderr, "bridge_bench: %s\n", error.c_str());
            return 1;
        }
        double before = children_cpu();
        quorl_run run = run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE, emulator_env());
        cpu += children_cpu() - before;
        if (run.out.find("ok\r\n") == std::string::npos) {
            fprintf(stderr, "bridge_bench: the frame did not go through:\n%s%s", run.out.c_str(),
                    run.err.c_str());
            return 1;
        }
        for (const usb_event& event : emulator_bus()) {
            if (event.kind == usb_control) {
                ++controls;
            } else if (event.kind == usb_bulk_out) {
                ++bulk_transfers;
                bulk_bytes += event.bytes.size();
                packets += (event.bytes.size() + 31) / 32;
            }
        }
        emulator_stop();
    }
    workspace_remove(work);
    // The floor: 235 frame writes and the two control writes of the address-clear pulse.
    const size_t floor_packets = 31172 + 2, floor_bytes = 991172 + 2 * 2, floor_bulk = 235 + 2;
    printf("one frame through the libusb bridge (quorl --fill, mean of %d)\n", frames);
    printf("  bulk OUT bytes      %10zu   floor %zu (991,172 + 2 per control write)\n",
           bulk_bytes / frames, floor_bytes);
    printf("  bulk OUT packets    %10zu   floor %zu\n", packets / frames, floor_packets);
    printf("  bulk transfers      %10zu   floor %zu (one per call)\n", bulk_transfers / frames,
           floor_bulk);
    printf("  control transfers   %10zu   (chip version at open, one mode switch)\n",
           controls / frames);
    printf("  quorl CPU per frame %10.1f ms (user + system, with umockdev's emulation)\n",
           cpu / frames * 1e3);
    printf("  packet layout CPU   %10.3f ms per frame (the library's own work)\n",
           layout_cpu_per_frame() * 1e3);
    printf("  bus time at full speed: 33 packets a 1 ms frame, so at least %.2f s per frame\n",
           floor_packets / 33.0 / 1e3);
    return 0;
}
