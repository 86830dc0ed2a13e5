// Prints what --partial saves on the bus: ten frames of a clock-like change (an 800x40 band
// at the top, new every frame, the rest still) through quorl-show, the libusb bridge and an
// emulated CH341, sent whole and then as changed prefixes. Bus bytes only: the emulator's
// time says nothing of a real bus.
#include "harness.h"
#include "usb_emulator.h"

#include <quorl.h>

#include <stdio.h>

#include <string>
#include <vector>

// Frame `k`: a fixed picture below, and at the top a band whose "digits" move every frame.
static std::string clock_frame(unsigned k) {
    std::string frame(QUORL_FRAME_BYTES, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = char(i * 31 / 7);
    const unsigned band_rows = 40;
    for (unsigned y = 0; y < band_rows; ++y)
        for (unsigned x = 0; x < QUORL_WIDTH; ++x) {
            bool lit = ((x / 20 + y / 8 + k * 3) % 5) < 2;
            uint16_t pixel = lit ? quorl_pack_rgb(255, 255, 255) : quorl_pack_rgb(0, 0, 40);
            size_t at = (size_t{y} * QUORL_WIDTH + x) * 2;
            frame[at] = char(pixel & 0xFF);
            frame[at + 1] = char(pixel >> 8);
        }
    return frame;
}

struct bus_use {
    size_t bulk_bytes = 0, bulk_transfers = 0, control_transfers = 0;
};

static bool run_show(const std::string& work, const std::vector<std::string>& options,
                     bus_use* use) {
    std::string error;
    if (!emulator_start({usb_device{}}, {}, &error)) {
        fprintf(stderr, "show_bench: %s\n", error.c_str());
        return false;
    }
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < \"$WORK/frames\"", QUORL_SHOW_EXE,
                                     "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-");
    env_list env = emulator_env();
    env.push_back({"WORK", work});
    quorl_run run = run_other_program("/bin/sh", work, args, QUORL_BRIDGE, env);
    for (const usb_event& event : emulator_bus()) {
        if (event.kind == usb_control) {
            ++use->control_transfers;
        } else if (event.kind == usb_bulk_out) {
            ++use->bulk_transfers;
            use->bulk_bytes += event.bytes.size();
        }
    }
    emulator_stop();
    if (run.status != 0) {
        fprintf(stderr, "show_bench: quorl-show %s failed (%d):\n%s",
                options.empty() ? "" : "--partial", run.status, run.err.c_str());
        return false;
    }
    return true;
}

int main() {
    const unsigned frames = 10;
    std::string work = workspace_make(), input;
    for (unsigned k = 0; k < frames; ++k) input += clock_frame(k);
    write_file(work + "/frames", input);
    bus_use whole, partial;
    bool ok = run_show(work, {}, &whole) && run_show(work, {"--partial"}, &partial);
    workspace_remove(work);
    if (!ok) return 1;
    printf("ten frames, an 800x40 band changing at the top, through quorl-show and the libusb "
           "bridge\n");
    printf("                    %14s %14s\n", "whole frames", "--partial");
    printf("  bulk OUT bytes    %14zu %14zu\n", whole.bulk_bytes, partial.bulk_bytes);
    printf("  bulk transfers    %14zu %14zu\n", whole.bulk_transfers, partial.bulk_transfers);
    printf("  control transfers %14zu %14zu\n", whole.control_transfers, partial.control_transfers);
    printf("  --partial moves %.3f of the bytes (%.1fx fewer); the first frame is whole\n",
           double(partial.bulk_bytes) / double(whole.bulk_bytes),
           double(whole.bulk_bytes) / double(partial.bulk_bytes));
    return 0;
}
