// The display board protocol: the connection, the control register and the frame stream.
#include "main.h"

#include "usb.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>

uint8_t set;

static void say(const char* text) { fputs(text, stdout); }

int init() {
    usb.initialize();
    if (usb.open(0) == -1) {
        say("Can not open device!\nProgram quit.\n");
        return -1;
    }
    say("Open USB->PAR device...\n");
    // Printed as plain text: a per-cent sign in the name is not a format directive.
    if (const char* name = usb.get_device_name(0)) say(name);
    say("\n");
    set = 0;
    return 0;
}

int close_app() {
    say("closing usb device......\n");
    usb.close(0);
    say("program quit.\n");
    return 0;
}

// One write of the whole shadow; a failed or short write counts as not taken.
static int write_control() {
    uint32_t length = 1;
    int ok = usb.write1(0, &set, &length);
    return ok && length >= 1 ? 0 : -1;
}

int clear_address() {
    set |= 0x02;
    int raised = write_control();
    // Dropped even after a failure, so the board is never left holding the clear bit.
    set &= 0xFD;
    int dropped = write_control();
    if (raised != 0 || dropped != 0) {
        say("Can not clear the frame address!\r\n");
        return -1;
    }
    return 0;
}

int set_attrib(uint8_t code) {
    set = static_cast<uint8_t>((set & 0x8F) | ((code & 7) << 4));
    if (write_control() != 0) {
        say("Can not set the display attribute!\r\n");
        return -1;
    }
    return 0;
}

int fill_rgb(uint8_t* buffer, size_t pixels, uint8_t red, uint8_t green, uint8_t blue) {
    pack_colour(buffer, pixels, red, green, blue);
    return 0;
}

// Sends the 235 blocks of one frame. Block k starts at source + k * stride, so a stride of 0
// sends the same block every time. Stops at the first write that fails or moves less.
static int stream(const char* title, uint8_t* source, uint32_t stride) {
    say(title);
    fflush(stdout);
    uint32_t sent = 0;
    for (uint32_t k = 0; k <= full_blocks; ++k) {
        uint32_t size = k < full_blocks ? block_bytes : last_block_bytes;
        // Set before every write: a count the bridge wrote back must not size the next block.
        uint32_t length = size;
        int ok = usb.write0(0, source + k * stride, &length);
        if (!ok || length < size) {
            // A failed write that reports no smaller count is counted as moving nothing.
            if (length < size) sent += length;
            printf("failed: %u of %u bytes sent.\r\n", static_cast<unsigned>(sent),
                   static_cast<unsigned>(frame_bytes));
            return -1;
        }
        sent += size;
        if (k < full_blocks) {
            say(".");
            fflush(stdout);
        }
    }
    say("ok\r\n");
    return 0;
}

using buffer_ptr = std::unique_ptr<uint8_t, decltype(&free)>;

int fill(uint8_t red, uint8_t green, uint8_t blue) {
    if (clear_address() != 0) return 0;
    buffer_ptr block(static_cast<uint8_t*>(malloc(block_bytes)), free);
    if (!block) {
        say("Not enough memory!\r\n");
        return 0;
    }
    fill_rgb(block.get(), block_bytes / 2, red, green, blue);
    stream("\r\n\r\nfilling", block.get(), 0);
    return 0;
}

using file_ptr = std::unique_ptr<FILE, decltype(&fclose)>;

int download(const char* path) {
    if (clear_address() != 0) return 0;
    file_ptr file(path ? fopen(path, "rb") : nullptr, fclose);
    if (!file) {
        say("Con't find files.\r\n");
        return 0;
    }
    // Zeroed, so a file shorter than a frame is followed by black.
    buffer_ptr frame(static_cast<uint8_t*>(calloc(frame_bytes, 1)), free);
    if (!frame) {
        say("Not enough memory!\r\n");
        return 0;
    }
    // A short file is fine; a file that cannot be read (a folder, an I/O error) is not.
    if (fread(frame.get(), 1, frame_bytes, file.get()) < frame_bytes && ferror(file.get())) {
        say("Can not read the file!\r\n");
        return 0;
    }
    stream("\r\n\r\nDownloading img", frame.get(), block_bytes);
    return 0;
}
