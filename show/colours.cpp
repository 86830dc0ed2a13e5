#include "colours.h"

#include "pictures.h"

#include <string.h>

// None of them is a pattern's name ("grey" is one, so neither grey nor gray is here).
const named_colour colour_names[] = {
    {"black", {0, 0, 0}},    {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
    {"green", {0, 255, 0}},  {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
    {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}}, {"orange", {255, 128, 0}},
};
const size_t colour_name_count = sizeof colour_names / sizeof colour_names[0];

static const named_colour* colour_named(const std::string& text) {
    for (const named_colour& c : colour_names)
        if (text == c.name) return &c;
    return nullptr;
}

bool colour_like(const std::string& text) {
    if (text.empty()) return false;
    return text[0] == '#' || text.find_first_not_of("0123456789,") == std::string::npos ||
           colour_named(text);
}

bool colour_parse(const std::string& text, uint8_t rgb[3]) {
    if (text.empty()) return false;
    if (const named_colour* c = colour_named(text)) {
        memcpy(rgb, c->rgb, 3);
        return true;
    }
    if (text[0] == '#') return hex_triple(text, rgb);
    return rgb_triple(text, rgb);
}

std::string colour_refusal(const std::string& text) {
    return "colour " + text +
           ": give three numbers 0 to 255 as R,G,B, or #RRGGBB, #RGB or a colour's name";
}
