// The frames quorl-probe --write sends, and what the user should see on the board for each:
// the right picture, and how a byte-order or lost-byte fault would show instead.
#ifndef QUORL_PROBE_FRAMES_H
#define QUORL_PROBE_FRAMES_H

#include <stdint.h>

#include <string>
#include <vector>

// A colour of the picture core's table (imaging/colours.h), by its name there.
struct probe_colour {
    const char* name;
};
// Red, green, blue, white and black, in the order they are sent.
extern const probe_colour probe_colours[5];

// The core's value for `colour` into `rgb`; false for a name its table lacks.
bool probe_colour_rgb(const probe_colour& colour, uint8_t rgb[3]);
// One block of the board's schedule in one colour: a solid frame sends it every time. Black
// for a name the core's table lacks.
std::vector<uint8_t> solid_block(const probe_colour& colour);
// What the board shows for that frame, and what it shows with each pixel's bytes swapped.
std::string solid_advice(const probe_colour& colour);

// The colour bars of quorl-frame's pattern in a red border; false when it cannot be made.
bool bars_frame(std::vector<uint8_t>* frame, std::string* error);
// What the board shows for it, read back from the frame itself, and how the faults look.
std::string bars_advice(const std::vector<uint8_t>& frame);

#endif
