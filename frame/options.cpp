// The values options take: a panel size, a colour, an attribute name.
#include "frame.h"

#include "format.h"

// A decimal number from 1 to 5 digits, wholly read; -1 when the text is not one.
static long number(const std::string& text) {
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
        size_t end = c < 2 ? text.find(',', start) : text.size();
        if (end == std::string::npos) return false;
        long value = number(text.substr(start, end - start));
        if (value < 0 || value > 255) return false;
        rgb[c] = uint8_t(value);
        start = end + 1;
    }
    return true;
}

bool parse_attribute(const std::string& name, unsigned* code) {
    for (int c = 0; c < attribute_count; ++c) {
        if (name == attribute_names[c]) {
            *code = unsigned(c);
            return true;
        }
    }
    return false;
}

const char* const fit_names[3] = {"contain", "cover", "stretch"};
const char* const dither_names[2] = {"none", "fs"};

// The index of `name` among `count` names, or -1.
static int name_index(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return -1;
}

bool parse_fit(const std::string& name, fit_mode* out) {
    int i = name_index(fit_names, 3, name);
    if (i >= 0) *out = fit_mode(i);
    return i >= 0;
}

bool parse_dither(const std::string& name, dither_mode* out) {
    int i = name_index(dither_names, 2, name);
    if (i >= 0) *out = dither_mode(i);
    return i >= 0;
}

bool rotation_valid(unsigned degrees) { return degrees % 90 == 0 && degrees < 360; }
