#include "dither.h"

#include "format.h"
#include "shown.h"

#include <algorithm>

// Diffusion works in 1/65536ths of an 8-bit level: exact for the board's own colours, and
// integers give the same frame on every build.
constexpr int unit_bits = 16;

// The levels one channel shows, each with its bits of a packed pixel, and the nearest level to
// each value: values of one half-level span [j / 2, (j + 1) / 2) all have the same nearest
// level, `open[j]`, apart from j / 2 itself, which may be a midpoint between two: `exact[j]`.
struct channel_levels {
    int32_t shown[64];
    uint16_t bits[64];
    uint8_t open[511], exact[511];
    // The same for a value v up to wide_margin half-levels outside [0, 255], in one look-up at
    // 2 x wide_margin + (v >> half_bits) + ceil(v / half), which is 2j for j / 2 itself and
    // 2j + 1 above it: the level's value (bits 16 to 23), its bits of a packed pixel below it
    // and, at bit 31, whether v is inside. Four bytes an entry keep the three tables in a
    // third of the first-level cache, which the decoder's thread may share.
    uint32_t wide[2 * 511 + 4 * 16];
};
// Errors are at most half the widest gap between levels, 4.5, and what reaches a pixel of them
// adds up to one error at most, so a value is at most 9 half-levels out.
constexpr int wide_margin = 16;

constexpr int half_bits = unit_bits - 1;
constexpr int32_t below_half = (int32_t{1} << half_bits) - 1;

// The nearest level to a value of `twice` half-levels, or (open) to those just above it. Exactly
// between two, the one nearer to an even spacing of the levels, which is where a search from
// that guess would stop.
static int nearest_of(const int32_t* shown, int count, int twice, bool open) {
    int k = 0;
    auto midpoint = [shown](int k) { return (shown[k] + shown[k + 1]) >> unit_bits; };
    while (k + 1 < count && (open ? midpoint(k) <= twice : midpoint(k) < twice)) ++k;
    if (!open && k + 1 < count && midpoint(k) == twice) {
        int guess = std::min(count - 1, (twice * (count - 1) + 255) / 510);
        return guess <= k ? k : k + 1;
    }
    return k;
}

// Found by packing every 8-bit value and widening it back, so the levels are by definition
// the ones pack_rgb and the board's picture agree on.
static const channel_levels* board_levels() {
    static const auto levels = [] {
        static channel_levels table[3];
        int count[3] = {0, 0, 0};
        for (unsigned v = 0; v < 256; ++v) {
            uint8_t packed[2], rgb[3];
            pack_colour(packed, 1, uint8_t(v), uint8_t(v), uint8_t(v));
            picture_unpack_pixel(packed, rgb);
            uint16_t bits[3] = {uint16_t(pack_rgb(uint8_t(v), 0, 0)),
                                uint16_t(pack_rgb(0, uint8_t(v), 0)),
                                uint16_t(pack_rgb(0, 0, uint8_t(v)))};
            for (int c = 0; c < 3; ++c) {
                channel_levels& t = table[c];
                int32_t shown = int32_t{rgb[c]} << unit_bits;
                if (count[c] == 0 || t.shown[count[c] - 1] != shown) {
                    t.shown[count[c]] = shown;
                    t.bits[count[c]] = bits[c];
                    ++count[c];
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            channel_levels& t = table[c];
            for (int j = 0; j < 511; ++j) {
                t.exact[j] = uint8_t(nearest_of(t.shown, count[c], j, false));
                t.open[j] = uint8_t(nearest_of(t.shown, count[c], j, true));
            }
            for (int i = 0; i < int(sizeof t.wide / sizeof t.wide[0]); ++i) {
                // Outside [0, 255] a value is taken as the nearest end, black or full, which
                // are levels, so its error is 0.
                int r = i - 2 * wide_margin, j = r >> 1;
                bool exact = (r & 1) == 0, inside = j >= 0 && (j < 510 || (j == 510 && exact));
                int k = j < 0 ? 0 : !inside ? count[c] - 1 : exact ? t.exact[j] : t.open[j];
                t.wide[i] = uint32_t(t.shown[k]) | t.bits[k] | (inside ? 0x80000000u : 0);
            }
        }
        return table;
    }();
    return levels;
}

static inline void put_pixel(uint8_t* at, unsigned value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// One channel of one pixel: its value in sixteenths with the share the pixel before passed it,
// to the nearest level; the level's bits go into `value`, 7/16 of the error to the next pixel.
static inline int32_t settle(int32_t sixteenths, const uint32_t* wide, int32_t* next,
                             unsigned* value) {
    // The look-up is found from the sum in sixteenths, and the error comes out masked instead of
    // the value being clamped. Only the low 16 bits of `value` are kept, so the entry goes in
    // whole.
    int32_t w = sixteenths + *next;
    uint32_t level = wide[(w >> (half_bits + 4)) + ((w + (below_half << 4)) >> (half_bits + 4))];
    int32_t v = w >> 4;
    int32_t mask = int32_t(level) >> 31;
    *value |= level;
    int32_t error = (v - int32_t(level & 0xFF0000)) & mask;
    *next = 7 * error;
    return error;
}

// What a row passes down, in sixteenths, from its errors: pixel x's goes 5/16 under it, 1/16 to the
// one below ahead of it and 3/16 to the one below behind it, ahead being the way the row ran.
template <int from_left, int from_right>
static void pass_down(const int32_t* error, unsigned width, int32_t* below) {
    size_t last = size_t{width} * 3 - 3;
    if (width == 1) {
        for (int c = 0; c < 3; ++c) below[c] = 5 * error[c];
        return;
    }
    for (size_t i = 0; i < 3; ++i) below[i] = 5 * error[i] + from_right * error[i + 3];
    for (size_t i = 3; i < last; ++i)
        below[i] = from_left * error[i - 3] + 5 * error[i] + from_right * error[i + 3];
    for (size_t i = last; i < last + 3; ++i) below[i] = from_left * error[i - 3] + 5 * error[i];
}

// Floyd-Steinberg on a row of values already in sixteenths with what the row above passed down
// (`below`, pixel x's at 3 x) added in: along the row, the nearest level and the error that goes
// on to the next pixel; then what each pixel passes down, from its error and its neighbours'.
static void diffuse(int32_t* row, unsigned width, bool leftward, int32_t* below, uint8_t* out,
                    ptrdiff_t step) {
    const channel_levels* levels = board_levels();
    const uint32_t *red = levels[0].wide + 2 * wide_margin,
                   *green = levels[1].wide + 2 * wide_margin,
                   *blue = levels[2].wide + 2 * wide_margin;
    long dir = leftward ? -1 : 1;
    long x = leftward ? long(width) - 1 : 0;
    ptrdiff_t out_step = leftward ? -step : step;
    uint8_t* o = out + (leftward ? ptrdiff_t(width - 1) * step : 0);
    int32_t next[3] = {0, 0, 0};
    for (unsigned n = 0; n < width; ++n, x += dir, o += out_step) {
        int32_t* here = row + 3 * x;
        unsigned value = 0;
        here[0] = settle(here[0], red, &next[0], &value);
        here[1] = settle(here[1], green, &next[1], &value);
        here[2] = settle(here[2], blue, &next[2], &value);
        put_pixel(o, value);
    }
    if (leftward)
        pass_down<3, 1>(row, width, below);
    else
        pass_down<1, 3>(row, width, below);
}

constexpr int widen = unit_bits - resample_fraction_bits;

void dither_row(dither_mode mode, int32_t* row, unsigned width, bool leftward,
                std::vector<int32_t>* carry, uint8_t* out, ptrdiff_t step) {
    if (mode == dither_none) {
        constexpr int32_t half = int32_t{1} << (resample_fraction_bits - 1);
        for (unsigned u = 0; u < width; ++u, row += 3, out += step) {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = uint8_t(std::clamp((row[k] + half) >> resample_fraction_bits, 0, 255));
            put_pixel(out, pack_rgb(c[0], c[1], c[2]));
        }
        return;
    }
    if (width == 0) return;
    size_t values = size_t{width} * 3;
    int32_t* below = carry->data() + 3; // the slots either side are spare
    // Clamped, so that the look-ups stay within their margins whatever the row holds.
    constexpr int32_t full = 255 << resample_fraction_bits;
    for (size_t i = 0; i < values; ++i)
        row[i] = std::clamp(row[i], 0, full) * (16 << widen) + below[i];
    diffuse(row, width, leftward, below, out, step);
}

void dither_bytes(dither_mode mode, const uint8_t* rgb, unsigned width, bool leftward,
                  std::vector<int32_t>* carry, std::vector<int32_t>* scratch, uint8_t* out,
                  ptrdiff_t step) {
    if (mode == dither_none) {
        // What rounding the same values widened to resample_fraction_bits gives.
        for (unsigned u = 0; u < width; ++u, rgb += 3, out += step)
            put_pixel(out, pack_rgb(rgb[0], rgb[1], rgb[2]));
        return;
    }
    if (width == 0) return;
    size_t values = size_t{width} * 3;
    scratch->resize(values);
    int32_t* row = scratch->data();
    int32_t* below = carry->data() + 3;
    for (size_t i = 0; i < values; ++i)
        row[i] = (int32_t{rgb[i]} << (resample_fraction_bits + 4 + widen)) + below[i];
    diffuse(row, width, leftward, below, out, step);
}
