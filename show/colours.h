// The colours a SOURCE may name: R,G,B, #RRGGBB, #RGB or one of a few names.
#ifndef QUORL_SHOW_COLOURS_H
#define QUORL_SHOW_COLOURS_H

#include <stdint.h>

#include <string>

// The named colours, by name, with their exact values.
struct named_colour {
    const char* name;
    uint8_t rgb[3];
};
extern const named_colour colour_names[];
extern const size_t colour_name_count;

// Whether `text` can only be a colour: digits and commas, a leading #, or a colour's name.
// Such text is never taken for a file (write ./red for one).
bool colour_like(const std::string& text);
// The colour `text` gives; false when it is not a good one.
bool colour_parse(const std::string& text, uint8_t rgb[3]);
// The one line that refuses a bad colour, without the program's name.
std::string colour_refusal(const std::string& text);

#endif
