// The display board protocol as quorl runs it: the connection, the control register and the
// frame stream, with its messages between the board model's steps (board/steps.h).
#include "main.h"

#include "binding.h"
#include "steps.h"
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

// The steps write through the usb table, as all of quorl's bridge traffic goes.
static int CH341_CALL usb_write0(uint32_t index, void* data, uint32_t* length) {
    return usb.write0(index, data, length);
}
static int CH341_CALL usb_write1(uint32_t index, void* data, uint32_t* length) {
    return usb.write1(index, data, length);
}
static const bridge_ops& board() {
    static const bridge_ops through_usb = bridge_with_writes(usb_write0, usb_write1);
    return through_usb;
}

int clear_address() {
    if (board_clear_pulse(board(), 0, &set) != 0) {
        say("Can not clear the frame address!\r\n");
        return -1;
    }
    return 0;
}

int set_attrib(uint8_t code) {
    if (board_set_attribute(board(), 0, &set, code) != 0) {
        say("Can not set the display attribute!\r\n");
        return -1;
    }
    return 0;
}

int fill_rgb(uint8_t* buffer, size_t pixels, uint8_t red, uint8_t green, uint8_t blue) {
    pack_colour(buffer, pixels, red, green, blue);
    return 0;
}

// Sends the 235 blocks of one frame, a dot after each but the last. Block k starts at
// source + k * stride, so a stride of 0 sends the same block every time.
static int stream(const char* title, uint8_t* source, uint32_t stride) {
    say(title);
    fflush(stdout);
    uint32_t sent = 0;
    auto dot = [](uint32_t, uint32_t block) {
        if (block < full_blocks) {
            say(".");
            fflush(stdout);
        }
        return false;
    };
    if (board_send(board(), 0, source, stride, frame_bytes, &sent, dot) != send_done) {
        printf("failed: %u of %u bytes sent.\r\n", static_cast<unsigned>(sent),
               static_cast<unsigned>(frame_bytes));
        return -1;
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
