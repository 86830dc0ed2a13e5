// Test frames: each pattern is the colour of one pixel, packed as --fill packs a colour.
#include "pattern.h"

#include "format.h"
#include "options.h"

#include <string.h>

using rgb = uint8_t[3];

// Eight bars, white to black. White and black read the same with their bytes swapped while
// the colours do not; swapped red and blue leave green and magenta in place.
static void bars(unsigned x, unsigned, panel_size panel, uint8_t* c) {
    static const rgb colours[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    memcpy(c, colours[size_t{x} * 8 / panel.width], 3);
}

static uint8_t ramp(unsigned x, unsigned width) {
    return width < 2 ? 0 : uint8_t((x * 255u + (width - 1) / 2) / (width - 1));
}

static void grey(unsigned x, unsigned, panel_size panel, uint8_t* c) {
    c[0] = c[1] = c[2] = ramp(x, panel.width);
}

// Red, green, blue and grey bands, each dark to full from left to right.
static void ramps(unsigned x, unsigned y, panel_size panel, uint8_t* c) {
    unsigned band = unsigned(size_t{y} * 4 / panel.height);
    uint8_t v = ramp(x, panel.width);
    c[0] = band == 0 || band == 3 ? v : 0;
    c[1] = band == 1 || band == 3 ? v : 0;
    c[2] = band == 2 || band == 3 ? v : 0;
}

// A white one-pixel border and green lines every 50 pixels on black: a lost byte turns the
// lines' colour and shears them, an offset moves the border off the panel's edge.
static void grid(unsigned x, unsigned y, panel_size panel, uint8_t* c) {
    bool border = x == 0 || y == 0 || x == panel.width - 1 || y == panel.height - 1;
    bool line = x % 50 == 0 || y % 50 == 0;
    c[0] = c[2] = border ? 255 : 0;
    c[1] = border || line ? 255 : 0;
}

const char* const pattern_names[pattern_count] = {"bars", "grey", "ramps", "grid"};
// In pattern_names' order.
static void (*const colour_at[pattern_count])(unsigned, unsigned, panel_size,
                                              uint8_t*) = {bars, grey, ramps, grid};

void pattern_draw(int code, panel_size panel, uint8_t* frame) {
    uint8_t* out = frame;
    for (unsigned y = 0; y < panel.height; ++y) {
        for (unsigned x = 0; x < panel.width; ++x, out += 2) {
            uint8_t c[3];
            colour_at[code](x, y, panel, c);
            pack_colour(out, 1, c[0], c[1], c[2]);
        }
    }
}

bool pattern_make(const std::string& name, panel_size panel, uint8_t* frame, std::string* error) {
    int code = name_index(name, pattern_names, pattern_count);
    if (code >= 0) {
        pattern_draw(code, panel, frame);
        return true;
    }
    uint8_t solid[3];
    if (!parse_rgb(name, solid)) {
        *error = "no pattern " + name + ": there are ";
        for (const char* known : pattern_names) *error += std::string(known) + ", ";
        *error += "and R,G,B with each 0 to 255";
        return false;
    }
    pack_colour(frame, size_t{panel.width} * panel.height, solid[0], solid[1], solid[2]);
    return true;
}
