#include "dither.h"

#include "format.h"
#include "picture.h"

#include <math.h>

#include <algorithm>

// The levels one channel shows, lowest first, each with an 8-bit value that packs to it.
struct channel_levels {
    int count = 0;
    float shown[64];
    uint8_t value[64];
    // For values from i to i + 1: the levels below the midpoints under i, and the one
    // midpoint between neighbouring levels in that span, if any (levels are 4 or more apart).
    uint8_t below[256];
    float midpoint[256];
};

// Found by packing every 8-bit value and widening it back, so the levels are by definition
// the ones pack_colour and the board's picture agree on.
static const channel_levels* board_levels() {
    static const auto levels = [] {
        static channel_levels table[3];
        for (unsigned v = 0; v < 256; ++v) {
            uint8_t packed[2], rgb[3];
            pack_colour(packed, 1, uint8_t(v), uint8_t(v), uint8_t(v));
            picture_unpack_pixel(packed, rgb);
            for (int c = 0; c < 3; ++c) {
                channel_levels& t = table[c];
                if (t.count == 0 || t.shown[t.count - 1] != rgb[c]) {
                    t.shown[t.count] = rgb[c];
                    t.value[t.count] = uint8_t(v);
                    ++t.count;
                }
            }
        }
        for (channel_levels& t : table) {
            for (int i = 0; i < 256; ++i) {
                t.below[i] = 0;
                t.midpoint[i] = INFINITY;
                for (int k = 0; k + 1 < t.count; ++k) {
                    float m = (t.shown[k] + t.shown[k + 1]) / 2;
                    if (m < i)
                        t.below[i] = uint8_t(k + 1);
                    else if (m < i + 1)
                        t.midpoint[i] = m;
                }
            }
        }
        return table;
    }();
    return levels;
}

// The nearest level to v (0 to 255). Exactly between two, the one nearer to an even spacing
// of the levels, which is where a search from that guess would stop.
static int nearest(const channel_levels& t, float v) {
    int i = int(v), k = t.below[i];
    float m = t.midpoint[i];
    // Without a branch on which side: the data decides it, and a guessing processor would
    // guess wrong half the time.
    if (v != m) return k + (v > m);
    int guess = std::min(t.count - 1, int(v * (t.count - 1) / 255 + 0.5f));
    return guess <= k ? k : k + 1;
}

void dither_row(dither_mode mode, float* row, unsigned width, bool leftward,
                std::vector<float>* carry, uint8_t* out) {
    size_t values = size_t{width} * 3;
    if (mode == dither_none) {
        for (size_t i = 0; i < values; ++i)
            out[i] = uint8_t(floorf(std::min(255.0f, std::max(0.0f, row[i])) + 0.5f));
        return;
    }
    const channel_levels* levels = board_levels();
    float* below = carry->data();
    for (size_t i = 0; i < values; ++i) {
        row[i] += below[i];
        below[i] = 0;
    }
    // Along the row, each pixel's error goes ahead in the row and to three pixels below,
    // those that exist.
    long step = leftward ? -1 : 1, ahead = 3 * step;
    long first = leftward ? long(width) - 1 : 0;
    for (unsigned n = 0; n < width; ++n) {
        long x = first + step * long(n);
        float* here = row + 3 * x;
        float* under = below + 3 * x;
        uint8_t* o = out + 3 * x;
        bool more = n + 1 < width, before = n > 0;
        for (int c = 0; c < 3; ++c) {
            float v = std::min(255.0f, std::max(0.0f, here[c]));
            int k = nearest(levels[c], v);
            o[c] = levels[c].value[k];
            float e = v - levels[c].shown[k];
            if (more) {
                here[ahead + c] += e * (7.0f / 16);
                under[ahead + c] += e * (1.0f / 16);
            }
            under[c] += e * (5.0f / 16);
            if (before) under[c - ahead] += e * (3.0f / 16);
        }
    }
}
