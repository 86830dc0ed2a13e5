// The named colours, one table for every client, and a colour as a user writes it.
#ifndef QUORL_IMAGING_COLOURS_H
#define QUORL_IMAGING_COLOURS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct colour_entry {
    const char* name;
    uint8_t rgb[3];
};
// None of them is a pattern's name.
extern const colour_entry colour_table[];
extern const size_t colour_table_size;

// "R,G,B", "#RRGGBB", "#RGB" or a name of colour_table, exactly; false, `rgb` untouched, when
// the text is none of them.
bool parse_colour(const std::string& text, uint8_t rgb[3]);

#endif
