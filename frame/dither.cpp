#include "dither.h"

#include "format.h"
#include "picture.h"

#include <limits.h>

#include <algorithm>

// Diffusion works in 1/65536ths of an 8-bit level: exact for the board's own colours, and
// integers give the same frame on every build.
constexpr int unit_bits = 16;
constexpr int32_t top = int32_t{255} << unit_bits;

// The levels one channel shows, lowest first, each with its bits of a packed pixel.
struct channel_levels {
    int count = 0;
    int32_t shown[64];
    uint16_t bits[64];
    // For values from i to i + 1: the levels below the midpoints under i, the one midpoint
    // between neighbouring levels in that span, if any (levels are 4 or more apart), and the
    // level a value exactly on it takes.
    uint8_t below[256], tie[256];
    int32_t midpoint[256];
};

// Found by packing every 8-bit value and widening it back, so the levels are by definition
// the ones pack_rgb and the board's picture agree on.
static const channel_levels* board_levels() {
    static const auto levels = [] {
        static channel_levels table[3];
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
                if (t.count == 0 || t.shown[t.count - 1] != shown) {
                    t.shown[t.count] = shown;
                    t.bits[t.count] = bits[c];
                    ++t.count;
                }
            }
        }
        for (channel_levels& t : table) {
            for (int i = 0; i < 256; ++i) {
                t.below[i] = 0;
                t.tie[i] = 0;
                t.midpoint[i] = INT32_MAX;
                for (int k = 0; k + 1 < t.count; ++k) {
                    int32_t m = t.shown[k] / 2 + t.shown[k + 1] / 2;
                    if (m < int32_t{i} << unit_bits) {
                        t.below[i] = uint8_t(k + 1);
                    } else if (m < int32_t{i + 1} << unit_bits) {
                        t.midpoint[i] = m;
                        // Exactly between two: the one nearer to an even spacing of the levels.
                        int sum = (t.shown[k] + t.shown[k + 1]) >> unit_bits;
                        int guess = std::min(t.count - 1, (sum * (t.count - 1) + 255) / 510);
                        t.tie[i] = uint8_t(guess <= k ? k : k + 1);
                    }
                }
            }
        }
        return table;
    }();
    return levels;
}

// The nearest level to v (0 to `top`).
static inline int nearest(const channel_levels& t, int32_t v) {
    int i = std::min(255, v >> unit_bits);
    int32_t m = t.midpoint[i];
    // Without a branch on which side: the data decides it, and a guessing processor would
    // guess wrong half the time.
    if (v != m) return t.below[i] + (v > m);
    return t.tie[i];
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
    int32_t* below = carry->data();
    // Along the row, each pixel's error goes 7/16 to the next pixel, and 1/16, 5/16 and 3/16 to
    // the pixels below ahead, under and behind it; the last share takes what the others'
    // rounding left, so no error is lost. What is still being added up stays in registers:
    // `next` for the next pixel, `under` and `behind` for the two below not complete yet.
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
            int32_t v = std::clamp((here[c] << widen) + down[c] + next[c], 0, top);
            const channel_levels& t = levels[c];
            int k = nearest(t, v);
            value |= t.bits[k];
            int32_t e = v - t.shown[k];
            int32_t seven = (e * 7) >> 4, one = e >> 4, five = (e * 5) >> 4;
            next[c] = seven;
            if (n > 0) down[-3 * dir + c] = behind[c] + (e - seven - one - five);
            behind[c] = under[c] + five;
            under[c] = one;
        }
        put_pixel(o, value);
    }
    for (int c = 0; c < 3 && width > 0; ++c) below[3 * (x - dir) + c] = behind[c];
}
