// The display attributes, the one table of them: a code (what the control register carries in
// its bits 6-4), its name, and what it does to the picture the board shows.
#ifndef QUORL_ATTRIBUTES_H
#define QUORL_ATTRIBUTES_H

#include <stdint.h>

// By code. quorl's help text lists REVERSE before RGB2GRAY; the codes are these.
enum attribute_code_value : unsigned {
    attribute_no_change = 0,   // NO_CHANGE: the frame as it is
    attribute_only_r = 1,      // ONLY_R: only its red component
    attribute_only_g = 2,      // ONLY_G: only its green component
    attribute_only_b = 3,      // ONLY_B: only its blue component
    attribute_rgb2gray = 4,    // RGB2GRAY: grey, by ITU-R BT.601 luma
    attribute_reverse = 5,     // REVERSE: every component inverted
    attribute_not_display = 6, // NOT_DISPLAY: black
};
constexpr int attribute_count = 7;

// A name's position is its code.
extern const char* const attribute_names[attribute_count];
// The code of `name` (exact, case-sensitive), or -1 (also for null).
int attribute_code(const char* name);

// Applies attribute `code` to one 8-bit pixel as the board does; code 7, which the register's
// field can hold but no name gives, has no effect, like code 0.
void attribute_apply(unsigned code, uint8_t rgb[3]);

#endif
