// Prints what one frame costs through the libusb bridge: bytes and packets on the bus
// against the floor of the 235-call schedule, bulk transfers per frame, and host CPU time,
// without and with a bus capture (QUORL_BRIDGE_CAPTURE); then the frame's time on the emulated
// bus's clock, at a quick and a slow host's latency, against the ideal of one unbroken stream.
// Runs `quorl --fill` against an emulated CH341; no hardware. The floor is the stream the bus
// tests expect, from the same oracle.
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

namespace {
struct bench_run {
    bus_figures measured;
    bool as_expected = true;
    double cpu = 0;
    // On the bus's clock, summed over the frames: from the first bulk OUT's submission (the
    // clear pulse) to the host's learning that the last block completed, and within that, the
    // time the host kept the bus without a transfer (from a completion to the next submission).
    uint64_t frame_ns = 0, waiting_ns = 0;
};
} // namespace

// `frames` frames of quorl --fill, each on a fresh emulated bus, with `env` beside the
// emulator's; false, having said why, when a frame did not go through.
// The frame's span on the clock, and the host's part of it.
static void time_frame(const std::vector<usb_event>& bus, const std::vector<usb_times>& times,
                       bench_run* result) {
    size_t first = 0;
    while (first < bus.size() && bus[first].kind != usb_bulk_out) ++first;
    if (first == bus.size()) return;
    result->frame_ns += times.back().told - times[first].submitted;
    for (size_t i = first + 1; i < times.size(); ++i)
        result->waiting_ns += times[i].first - times[i - 1].completed;
}

static bool measure(int frames, const std::string& work, const env_list& env,
                    const std::vector<usb_event>& expected, const usb_timing& timing,
                    bench_run* result) {
    for (int f = 0; f < frames; ++f) {
        std::string error;
        if (!emulator_start({usb_device{}}, {}, &error, timing)) {
            fprintf(stderr, "bridge_bench: %s\n", error.c_str());
            return false;
        }
        env_list all = emulator_env();
        all.insert(all.end(), env.begin(), env.end());
        double before = children_cpu();
        quorl_run run = run_quorl(work, {"--fill", "128,25,22"}, QUORL_BRIDGE, all);
        result->cpu += children_cpu() - before;
        if (run.out.find("ok\r\n") == std::string::npos) {
            fprintf(stderr, "bridge_bench: the frame did not go through:\n%s%s", run.out.c_str(),
                    run.err.c_str());
            return false;
        }
        std::vector<usb_event> bus = emulator_bus();
        count(bus, &result->measured);
        time_frame(bus, emulator_times(), result);
        result->as_expected &= bus == expected;
        emulator_stop();
    }
    return true;
}

static void print(const char* title, int frames, const bench_run& run, const bus_figures& floor) {
    printf("%s (quorl --fill, mean of %d)\n", title, frames);
    printf("  bulk OUT bytes      %10zu   floor %zu (991,172 + 2 per control write)\n",
           run.measured.bulk_bytes / frames, floor.bulk_bytes);
    printf("  bulk OUT packets    %10zu   floor %zu\n", run.measured.packets / frames,
           floor.packets);
    printf("  bulk transfers      %10zu   floor %zu (one per call)\n",
           run.measured.bulk_transfers / frames, floor.bulk_transfers);
    printf("  control transfers   %10zu   floor %zu (chip version at open, one mode switch)\n",
           run.measured.controls / frames, floor.controls);
    printf("  bus stream          %10s   byte for byte the stream the bus tests expect\n",
           run.as_expected ? "same" : "DIFFERENT");
    printf("  quorl CPU per frame %10.1f ms (user + system, with umockdev's emulation)\n",
           run.cpu / frames * 1e3);
}

// The frame on the clock against one unbroken stream of its packets (the frame's data bytes
// packed 31 a packet, and the clear pulse's two), and where the bus idled: waiting for the
// host to submit, and in the rest of the frame after a transfer's last packet.
static size_t ideal_packets() { return (960000 + 30) / 31 + 2; }

static void print_clock(const char* latency, int frames, const bench_run& run,
                        const bus_figures& floor) {
    const double slot_ms = 1.0 / 33, ideal_ms = double(ideal_packets()) * slot_ms;
    double frame_ms = double(run.frame_ns) / frames / 1e6;
    double waiting_ms = double(run.waiting_ns) / frames / 1e6;
    double idle_ms = frame_ms - double(floor.packets) * slot_ms;
    printf("  host latency %-8s %9.3f ms   %.3fx the ideal, %.3f ms over it (%.3f ms a call)\n",
           latency, frame_ms, frame_ms / ideal_ms, frame_ms - ideal_ms,
           (frame_ms - ideal_ms) / double(floor.bulk_transfers));
    printf("    bus idle %9.3f ms: %.3f ms waiting for the host, %.3f ms in last frames\n", idle_ms,
           waiting_ms, idle_ms - waiting_ms);
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 5;
    if (frames < 1) frames = 1;
    std::string work = workspace_make();
    // 128,25,22 in 5-6-5 is 0x80C2.
    const std::vector<usb_event> expected = frame_connection(filled_frame(0x80C2));
    bus_figures floor;
    count(expected, &floor);
    // Capturing must change nothing on the bus: the same figures with it on.
    std::string capture = work + "/bridge_bench.pcap";
    bench_run plain, captured, quick;
    const usb_timing slow_host = {33, 1000000}, quick_host = {33, 125000};
    if (!measure(frames, work, {}, expected, slow_host, &plain) ||
        !measure(frames, work, {{"QUORL_BRIDGE_CAPTURE", capture}}, expected, slow_host,
                 &captured) ||
        !measure(frames, work, {}, expected, quick_host, &quick))
        return 1;
    size_t capture_bytes = read_file(capture).size();
    workspace_remove(work);
    // The floor: 235 frame writes and the two control writes of the address-clear pulse.
    print("one frame through the libusb bridge", frames, plain, floor);
    print("the same with QUORL_BRIDGE_CAPTURE", frames, captured, floor);
    printf("  capture file        %10zu bytes per frame (pcap, usbmon link type 220)\n",
           capture_bytes);
    printf("  packet layout CPU   %10.3f ms per frame (the library's own work)\n",
           layout_cpu_per_frame() * 1e3);
    printf("  bus time at full speed: 33 packets a 1 ms frame, so at least %.2f s per frame\n",
           floor.packets / 33.0 / 1e3);
    // One synchronous transfer a call: each waits for the end of its last packet's frame and
    // the host's latency before the next is submitted.
    printf("the frame on the emulated bus's clock (33 packets a ms; ideal %.3f ms: %zu packets "
           "in one stream)\n",
           double(ideal_packets()) / 33, ideal_packets());
    printf("  quorl's calls: %zu bulk transfers, %zu packets (%zu over the ideal, "
           "%.3f ms: a short packet ends each call)\n",
           floor.bulk_transfers, floor.packets, floor.packets - ideal_packets(),
           double(floor.packets - ideal_packets()) / 33);
    print_clock("1 ms", frames, plain, floor);
    print_clock("0.125 ms", frames, quick, floor);
    return 0;
}
