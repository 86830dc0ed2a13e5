// The values options take: a panel size, a colour, an attribute, a fit, a dither, a turn.
#include "options.h"

#include "attributes.h"
#include "encode.h"
#include "format.h"

#include <string.h>

// A decimal number from 1 to 5 digits, wholly read; -1 when the text is not one.
static long number(const std::string& text) {
    // Five digits keep the value within 99999, so it cannot overflow; signs and spaces are refused
    // below, leaving -1 free to mean failure.
    if (text.empty() || text.size() > 5) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool parse_panel(const std::string& text, panel_size* out) {
    size_t by = text.find_first_of("xX");
    if (by == std::string::npos) return false;
    // Split at the first x; in "800x480x2" the height text is "480x2", which number() refuses.
    long width = number(text.substr(0, by)), height = number(text.substr(by + 1));
    long most = long{panel_max_side};
    if (width < 1 || height < 1 || width > most || height > most) return false;
    out->width = unsigned(width);
    out->height = unsigned(height);
    return true;
}

bool parse_rgb(const std::string& text, uint8_t rgb[3]) {
    size_t start = 0;
    for (int c = 0; c < 3; ++c) {
        // The last part runs to the end of the text, so a fourth value leaves a comma in it and
        // fails. Parts are stored as they are read: "1,2,x" fails with the first two already
        // written.
        size_t end = c < 2 ? text.find(',', start) : text.size();
        if (end == std::string::npos) return false;
        long value = number(text.substr(start, end - start));
        if (value < 0 || value > 255) return false;
        rgb[c] = uint8_t(value);
        start = end + 1;
    }
    return true;
}

static int hex_digit(char c) {
    const char* digits = "0123456789abcdef";
    // Setting bit 0x20 lowers a capital and leaves a digit as it is: 'B' is found as 'b', at 11.
    const char* at = c ? strchr(digits, c | 0x20) : nullptr;
    return at ? int(at - digits) : -1;
}

bool parse_hex_colour(const std::string& text, uint8_t rgb[3]) {
    // Wraps round for empty text, which the next line refuses before the count is used.
    size_t digits = text.size() - 1;
    if (text.empty() || text[0] != '#' || (digits != 3 && digits != 6)) return false;
    size_t per = digits / 3;
    for (size_t c = 0; c < 3; ++c) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            // With one digit a channel, both passes read the same one: "#f80" gives 15 * 16 + 15 =
            // 255, then 136 and 0.
            int d = hex_digit(text[1 + c * per + (per == 2 ? k : 0)]);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        rgb[c] = uint8_t(value);
    }
    return true;
}

int name_index(const std::string& name, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return -1;
}

bool parse_attribute(const std::string& name, unsigned* code) {
    int at = attribute_code(name.c_str());
    if (at >= 0) *code = unsigned(at);
    return at >= 0;
}

// A name's place is cast straight to fit_mode or dither_mode, so the order here must follow those
// enums' values.
const char* const fit_names[3] = {"contain", "cover", "stretch"};
const char* const dither_names[2] = {"none", "fs"};

// An unknown name leaves *out as it was, so a default set beforehand survives.
bool parse_fit(const std::string& name, fit_mode* out) {
    int at = name_index(name, fit_names, 3);
    if (at >= 0) *out = fit_mode(at);
    return at >= 0;
}

bool parse_dither(const std::string& name, dither_mode* out) {
    int at = name_index(name, dither_names, 2);
    if (at >= 0) *out = dither_mode(at);
    return at >= 0;
}

const unsigned rotation_degrees[4] = {0, 90, 180, 270};

// Matched exactly, with no reduction by full turns: 360 is refused.
bool rotation_valid(unsigned degrees) {
    for (unsigned turn : rotation_degrees)
        if (degrees == turn) return true;
    return false;
}
