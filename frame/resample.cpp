// Separable resampling: each output row mixes a few source rows, each already mixed across.
// Source rows pass through a small ring, so memory stays a few rows whatever the picture.
#include "resample.h"

#include <math.h>

#include <algorithm>
#include <vector>

// One axis: output position i takes `count[i]` source positions from `first[i]`, with the
// weights at weight[start[i]...].
struct axis_taps {
    std::vector<unsigned> first, count;
    std::vector<size_t> start;
    std::vector<float> weight;
    unsigned widest = 0;
};

static axis_taps make_taps(unsigned length, double from, double span, unsigned out) {
    axis_taps taps;
    double step = span / out;
    std::vector<double> w;
    for (unsigned i = 0; i < out; ++i) {
        double a = from + i * step, b = a + step;
        unsigned first = 0;
        w.clear();
        if (step > 1) {
            // Shrinking: each source pixel counts by how much of [a, b) it covers.
            first = unsigned(std::max(0.0, floor(a)));
            unsigned end = std::min(length, unsigned(ceil(b)));
            for (unsigned k = first; k < end; ++k)
                w.push_back(std::min(b, k + 1.0) - std::max(a, double(k)));
        } else {
            // Enlarging, or the same size: between the two nearest pixel centres.
            double centre = a + step / 2 - 0.5;
            double below = floor(centre), t = centre - below;
            if (centre <= 0) {
                w.push_back(1);
            } else if (below >= length - 1) {
                first = length - 1;
                w.push_back(1);
            } else {
                first = unsigned(below);
                w.push_back(1 - t);
                if (t > 0) w.push_back(t);
            }
        }
        double sum = 0;
        for (double x : w) sum += x;
        taps.first.push_back(first);
        taps.count.push_back(unsigned(w.size()));
        taps.start.push_back(taps.weight.size());
        for (double x : w) taps.weight.push_back(float(x / sum));
        taps.widest = std::max(taps.widest, unsigned(w.size()));
    }
    return taps;
}

void resample_rows(const uint8_t* rgb, unsigned width, unsigned height, source_window window,
                   unsigned out_width, unsigned out_height,
                   const std::function<void(unsigned y, float* row)>& receive) {
    axis_taps across = make_taps(width, window.x, window.width, out_width);
    axis_taps down = make_taps(height, window.y, window.height, out_height);
    size_t row_values = size_t{out_width} * 3;
    std::vector<float> ring(size_t{down.widest} * row_values), row(row_values);
    unsigned next_source = 0; // the first source row not yet in the ring
    for (unsigned y = 0; y < out_height; ++y) {
        unsigned first = down.first[y], end = first + down.count[y];
        // Output rows need nondecreasing source rows, so a slot is reused only when done with.
        for (unsigned s = std::max(next_source, first); s < end; ++s) {
            const uint8_t* in = rgb + size_t{s} * width * 3;
            float* mixed = &ring[(s % down.widest) * row_values];
            for (unsigned x = 0; x < out_width; ++x) {
                const float* w = &across.weight[across.start[x]];
                const uint8_t* p = in + size_t{across.first[x]} * 3;
                float r = 0, g = 0, b = 0;
                for (unsigned k = 0; k < across.count[x]; ++k, p += 3) {
                    r += w[k] * p[0];
                    g += w[k] * p[1];
                    b += w[k] * p[2];
                }
                mixed[3 * x] = r;
                mixed[3 * x + 1] = g;
                mixed[3 * x + 2] = b;
            }
        }
        next_source = std::max(next_source, end);
        std::fill(row.begin(), row.end(), 0.0f);
        const float* w = &down.weight[down.start[y]];
        for (unsigned k = 0; k < down.count[y]; ++k) {
            const float* mixed = &ring[((first + k) % down.widest) * row_values];
            for (size_t i = 0; i < row_values; ++i) row[i] += w[k] * mixed[i];
        }
        receive(y, row.data());
    }
}
