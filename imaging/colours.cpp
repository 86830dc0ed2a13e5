// The named colours, and colours as users write them.
#include "colours.h"

#include "options.h"

#include <string.h>

// "grey" is a pattern, so neither grey nor gray is a colour here.
const colour_entry colour_table[] = {
    {"black", {0, 0, 0}},    {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
    {"green", {0, 255, 0}},  {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
    {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}}, {"orange", {255, 128, 0}},
};
const size_t colour_table_size = sizeof colour_table / sizeof colour_table[0];

bool parse_colour(const std::string& text, uint8_t rgb[3]) {
    for (const colour_entry& c : colour_table) {
        if (text != c.name) continue;
        memcpy(rgb, c.rgb, 3);
        return true;
    }
    // The parsers may have written part of a colour by the time they fail.
    uint8_t got[3];
    if (!(text[0] == '#' ? parse_hex_colour(text, got) : parse_rgb(text, got))) return false;
    memcpy(rgb, got, 3);
    return true;
}
