#include "dither.h"

#include "format.h"
#include "picture.h"

#include <algorithm>

// Diffusion works in 1/65536ths of an 8-bit level: exact for the board's own colours, and
// integers give the same frame on every build.
constexpr int unit_bits = 16;
constexpr int32_t top = int32_t{255} << unit_bits;

// The levels one channel shows, each with its bits of a packed pixel, and the nearest level to
// each value: values of one half-level span [j / 2, (j + 1) / 2) all have the same nearest
// level, `open[j]`, apart from j / 2 itself, which may be a midpoint between two: `exact[j]`.
struct channel_levels {
    int32_t shown[64];
    uint16_t bits[64];
    uint8_t open[511], exact[511];
};

constexpr int half_bits = unit_bits - 1;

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
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 511; ++j) {
                table[c].exact[j] = uint8_t(nearest_of(table[c].shown, count[c], j, false));
                table[c].open[j] = uint8_t(nearest_of(table[c].shown, count[c], j, true));
            }
        return table;
    }();
    return levels;
}

static inline void put_pixel(uint8_t* at, unsigned value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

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
    const channel_levels* levels = board_levels();
    // Pixel x's carry is at 3 (x + 1): the slots either side take what falls off the row.
    int32_t* below = carry->data() + 3;
    // Along the row, each pixel's error goes 7/16 to the next pixel, and 1/16, 5/16 and 3/16 to
    // the pixels below ahead, under and behind it. Shares are kept in sixteenths, divided once
    // where they are added. What is still being added up stays in registers: `next` for the
    // next pixel, `under` and `behind` for the two below not complete yet.
    constexpr int widen = unit_bits - resample_fraction_bits;
    long dir = leftward ? -1 : 1;
    long x = leftward ? long(width) - 1 : 0;
    ptrdiff_t out_step = leftward ? -step : step;
    uint8_t* o = out + (leftward ? ptrdiff_t(width - 1) * step : 0);
    int32_t next[3] = {0, 0, 0}, under[3] = {0, 0, 0}, behind[3] = {0, 0, 0};
    for (unsigned n = 0; n < width; ++n, x += dir, o += out_step) {
        const int32_t* here = row + 3 * x;
        int32_t* down = below + 3 * x;
        unsigned value = 0;
        for (int c = 0; c < 3; ++c) {
            int32_t v = (here[c] << widen) + ((down[c] + next[c]) >> 4);
            v = v < 0 ? 0 : v > top ? top : v;
            const channel_levels& t = levels[c];
            int j = v >> half_bits;
            // Without a branch on which side: the data decides it, and a guessing processor
            // would guess wrong half the time.
            int k = (v & ((1 << half_bits) - 1)) ? t.open[j] : t.exact[j];
            value |= t.bits[k];
            int32_t e = v - t.shown[k];
            next[c] = e * 7;
            down[c - 3 * dir] = behind[c] + e * 3;
            behind[c] = under[c] + e * 5;
            under[c] = e;
        }
        put_pixel(o, value);
    }
    for (int c = 0; c < 3 && width > 0; ++c) below[3 * (x - dir) + c] = behind[c];
}
