// Prints what one frame costs through the libusb bridge: bytes and packets on the bus
// against the floor of the 235-call schedule, bulk transfers per frame, and host CPU time.
// Runs `quorl --fill` against an emulated CH341; no hardware. The floor is the stream the
// bus tests expect, from the same oracle.
#include "bus_oracle.h"
#include "harness.h"
#include "packet.h"
#include "usb_emulator.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <vector>

namespace {
struct bus_figures {
    size_t bulk_bytes = 0, packets = 0, bulk_transfers = 0, controls = 0;
};
} // namespace

static void count(const std::vector<usb_event>& stream, bus_figures* figures) {
    for (const usb_event& event : stream) {
        if (event.kind == usb_control) {
            ++figures->controls;
        } else if (event.kind == usb_bulk_out) {
            ++figures->bulk_transfers;
            figures->bulk_bytes += event.bytes.size();
            figures->packets += (event.bytes.size() + 31) / 32;
        }
    }
}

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
    // 128,25,22 in 5-6-5 is 0x80C2.
    const std::vector<usb_event> expected = frame_connection(filled_frame(0x80C2));
    bus_figures measured, floor;
    count(expected, &floor);
    bool as_expected = true;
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
        std::vector<usb_event> bus = emulator_bus();
        count(bus, &measured);
        as_expected &= bus == expected;
        emulator_stop();
    }
    workspace_remove(work);
    // The floor: 235 frame writes and the two control writes of the address-clear pulse.
    printf("one frame through the libusb bridge (quorl --fill, mean of %d)\n", frames);
    printf("  bulk OUT bytes      %10zu   floor %zu (991,172 + 2 per control write)\n",
           measured.bulk_bytes / frames, floor.bulk_bytes);
    printf("  bulk OUT packets    %10zu   floor %zu\n", measured.packets / frames, floor.packets);
    printf("  bulk transfers      %10zu   floor %zu (one per call)\n",
           measured.bulk_transfers / frames, floor.bulk_transfers);
    printf("  control transfers   %10zu   floor %zu (chip version at open, one mode switch)\n",
           measured.controls / frames, floor.controls);
    printf("  bus stream          %10s   byte for byte the stream the bus tests expect\n",
           as_expected ? "same" : "DIFFERENT");
    printf("  quorl CPU per frame %10.1f ms (user + system, with umockdev's emulation)\n",
           cpu / frames * 1e3);
    printf("  packet layout CPU   %10.3f ms per frame (the library's own work)\n",
           layout_cpu_per_frame() * 1e3);
    printf("  bus time at full speed: 33 packets a 1 ms frame, so at least %.2f s per frame\n",
           floor.packets / 33.0 / 1e3);
    return 0;
}
