// The main module: the command line, and the display board protocol as quorl runs it, with
// its messages. The protocol's steps themselves (the clear pulse, the block stream, the register
// write) are the board model's (board/steps.h), over the usb table (usb.h).
#ifndef QUORL_MAIN_H
#define QUORL_MAIN_H

#include <stddef.h>
#include <stdint.h>

#include "attributes.h"
#include "format.h"

// Display attribute names, the board model's table (board/attributes.h); a name's position is
// its code (0 to 6).
extern const char* const (&attribute)[attribute_count];

// Shadow of the board's control register: bits 6-4 attribute code, bit 1 address clear.
extern uint8_t set;

// Board connection (board.cpp). init gives 0 when the device is open, -1 when not.
int init();
int close_app();
// Control register writes; 0 when the bridge took the byte, -1 when not.
int clear_address();
int set_attrib(uint8_t code);

// Frames (board.cpp).
int fill_rgb(uint8_t* buffer, size_t pixels, uint8_t red, uint8_t green, uint8_t blue);
int fill(uint8_t red, uint8_t green, uint8_t blue);
int download(const char* path);

// Command line (cli.cpp).
struct colour {
    uint8_t red, green, blue;
};
// Reads "R,G,B" as the board expects it; false when the value has fewer than two commas.
bool parse_colour(const char* value, colour* out);
// Runs one job for the given arguments; always 0.
int quorl_main(int argc, char** argv);

#endif
