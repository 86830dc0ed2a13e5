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

static int hex_digit(char c) {
    const char* digits = "0123456789abcdef";
    const char* at = c ? strchr(digits, c | 0x20) : nullptr;
    return at ? int(at - digits) : -1;
}

// #RRGGBB, or #RGB with each digit doubled as CSS does (#f80 is #ff8800).
static bool hex_colour(const std::string& text, uint8_t rgb[3]) {
    size_t digits = text.size() - 1;
    if (text[0] != '#' || (digits != 3 && digits != 6)) return false;
    size_t per = digits / 3;
    for (size_t c = 0; c < 3; ++c) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            int d = hex_digit(text[1 + c * per + (per == 2 ? k : 0)]);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        rgb[c] = uint8_t(value);
    }
    return true;
}

bool colour_parse(const std::string& text, uint8_t rgb[3]) {
    if (text.empty()) return false;
    if (const named_colour* c = colour_named(text)) {
        memcpy(rgb, c->rgb, 3);
        return true;
    }
    if (text[0] == '#') return hex_colour(text, rgb);
    return rgb_triple(text, rgb);
}

std::string colour_refusal(const std::string& text) {
    return "colour " + text +
           ": give three numbers 0 to 255 as R,G,B, or #RRGGBB, #RGB or a colour's name";
}
