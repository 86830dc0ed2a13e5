// Separable resampling: each output row mixes a few source rows, each already mixed across.
// Source rows pass through a small ring, so memory stays a few rows whatever the picture.
#include "resample.h"

#include <math.h>

#include <algorithm>
#include <vector>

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

void resample_start(resampler* r, unsigned width, unsigned height, source_window window,
                    unsigned out_width, unsigned out_height, row_receiver receive) {
    r->across = make_taps(width, window.x, window.width, out_width);
    r->down = make_taps(height, window.y, window.height, out_height);
    r->out_width = out_width;
    r->out_height = out_height;
    r->pushed = r->emitted = 0;
    size_t row_values = size_t{out_width} * 3;
    r->ring.assign(size_t{r->down.widest} * row_values, 0.0f);
    r->row.assign(row_values, 0.0f);
    r->receive = std::move(receive);
}

void resample_push(resampler* r, const uint8_t* rgb) {
    unsigned s = r->pushed++;
    if (r->emitted == r->out_height) return;
    const axis_taps& across = r->across;
    const axis_taps& down = r->down;
    // Output rows need nondecreasing source rows, and one still waiting needs at most `widest`
    // rows up to this one, so the slot taken is one no waiting row needs. Rows above the
    // window are not mixed.
    size_t row_values = size_t{r->out_width} * 3;
    if (s >= down.first[r->emitted]) {
        float* mixed = &r->ring[(s % down.widest) * row_values];
        for (unsigned x = 0; x < r->out_width; ++x) {
            const float* w = &across.weight[across.start[x]];
            const uint8_t* p = rgb + size_t{across.first[x]} * 3;
            float red = 0, green = 0, blue = 0;
            for (unsigned k = 0; k < across.count[x]; ++k, p += 3) {
                red += w[k] * p[0];
                green += w[k] * p[1];
                blue += w[k] * p[2];
            }
            mixed[3 * x] = red;
            mixed[3 * x + 1] = green;
            mixed[3 * x + 2] = blue;
        }
    }
    // Every output row whose source rows are all in.
    while (r->emitted < r->out_height && down.first[r->emitted] + down.count[r->emitted] <= s + 1) {
        unsigned y = r->emitted++;
        std::fill(r->row.begin(), r->row.end(), 0.0f);
        const float* w = &down.weight[down.start[y]];
        for (unsigned k = 0; k < down.count[y]; ++k) {
            const float* mixed = &r->ring[((down.first[y] + k) % down.widest) * row_values];
            for (size_t i = 0; i < row_values; ++i) r->row[i] += w[k] * mixed[i];
        }
        r->receive(y, r->row.data());
    }
}
