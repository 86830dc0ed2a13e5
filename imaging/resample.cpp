// Separable resampling: each output row mixes a few source rows, each already mixed across.
// Source rows pass through a small ring, so memory stays a few rows whatever the picture.
// Weights are fixed point; only where they come from is worked out in floating point.
#include "resample.h"

#include <math.h>

#include <algorithm>
#include <vector>

constexpr int32_t weight_one = int32_t{1} << resample_weight_bits;

// The weights of one output position as integers adding up to exactly weight_one, so a picture
// of one colour stays that colour; what rounding leaves over goes to the largest.
static void add_weights(const std::vector<double>& w, axis_taps* taps) {
    double sum = 0;
    for (double x : w) sum += x;
    size_t start = taps->weight.size(), largest = start;
    int32_t total = 0;
    for (double x : w) {
        int32_t q = int32_t(lround(x / sum * weight_one));
        taps->weight.push_back(q);
        total += q;
    }
    for (size_t k = start; k < taps->weight.size(); ++k)
        if (taps->weight[k] > taps->weight[largest]) largest = k;
    taps->weight[largest] += weight_one - total;
}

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
        taps.first.push_back(first);
        taps.count.push_back(unsigned(w.size()));
        taps.start.push_back(taps.weight.size());
        add_weights(w, &taps);
        taps.widest = std::max(taps.widest, unsigned(w.size()));
    }
    taps.identity = true;
    for (unsigned i = 0; i < out; ++i)
        if (taps.count[i] != 1 || taps.first[i] != taps.first[0] + i) taps.identity = false;
    // Every output's taps lie within `widest` source positions ending inside the source.
    taps.packed_first.resize(out);
    taps.packed_weight.assign(size_t{out} * taps.widest, 0);
    for (unsigned i = 0; i < out; ++i) {
        unsigned first = std::min(taps.first[i], length - std::min(length, taps.widest));
        taps.packed_first[i] = first;
        for (unsigned k = 0; k < taps.count[i]; ++k)
            taps.packed_weight[size_t{i} * taps.widest + (taps.first[i] - first) + k] =
                taps.weight[taps.start[i] + k];
    }
    return taps;
}

void resample_start(resampler* r, unsigned width, unsigned height, source_window window,
                    unsigned out_width, unsigned out_height, row_receiver receive,
                    bytes_receiver receive_bytes) {
    r->across = make_taps(width, window.x, window.width, out_width);
    r->down = make_taps(height, window.y, window.height, out_height);
    r->out_width = out_width;
    r->out_height = out_height;
    r->pushed = r->emitted = 0;
    size_t row_values = size_t{out_width} * 3;
    r->ring.assign(size_t{r->down.widest} * row_values, 0);
    r->row.assign(row_values, 0);
    r->sum.assign(r->down.identity ? 0 : row_values, 0);
    r->receive = std::move(receive);
    r->receive_bytes = r->across.identity && r->down.identity ? std::move(receive_bytes) : nullptr;
}

// Mixing across with `fixed` taps an output (0: as many as the axis's widest), the count known
// to the compiler for the common shrinks.
template <unsigned fixed>
static void mix_packed(const axis_taps& across, unsigned out_width, const uint8_t* rgb,
                       int32_t* mixed) {
    constexpr int shift = resample_weight_bits - resample_fraction_bits;
    constexpr int32_t half = int32_t{1} << (shift - 1);
    unsigned taps = fixed ? fixed : across.widest;
    const int32_t* w = across.packed_weight.data();
    for (unsigned x = 0; x < out_width; ++x, w += taps) {
        const uint8_t* p = rgb + size_t{across.packed_first[x]} * 3;
        int32_t red = 0, green = 0, blue = 0;
        for (unsigned k = 0; k < taps; ++k, p += 3) {
            red += w[k] * p[0];
            green += w[k] * p[1];
            blue += w[k] * p[2];
        }
        mixed[3 * x] = (red + half) >> shift;
        mixed[3 * x + 1] = (green + half) >> shift;
        mixed[3 * x + 2] = (blue + half) >> shift;
    }
}

// One source row mixed across into `mixed`, at resample_fraction_bits.
static void mix_across(const axis_taps& across, unsigned out_width, const uint8_t* rgb,
                       int32_t* mixed) {
    if (across.identity) {
        const uint8_t* p = rgb + size_t{across.first[0]} * 3;
        for (size_t i = 0; i < size_t{out_width} * 3; ++i)
            mixed[i] = int32_t{p[i]} << resample_fraction_bits;
        return;
    }
    switch (across.widest) {
    case 1:
        return mix_packed<1>(across, out_width, rgb, mixed);
    case 2:
        return mix_packed<2>(across, out_width, rgb, mixed);
    case 3:
        return mix_packed<3>(across, out_width, rgb, mixed);
    case 4:
        return mix_packed<4>(across, out_width, rgb, mixed);
    case 5:
        return mix_packed<5>(across, out_width, rgb, mixed);
    case 6:
        return mix_packed<6>(across, out_width, rgb, mixed);
    default:
        return mix_packed<0>(across, out_width, rgb, mixed);
    }
}

// `taps` mixed rows into one, in one pass. Weights and values are never negative, so the sums
// are unsigned: the same as signed, and a processor's vector unit multiplies those.
template <unsigned taps, typename rows>
static void mix_down(const int32_t* weight, rows row_of, size_t values, int32_t* out) {
    const int32_t* from[taps];
    uint64_t w[taps];
    for (unsigned k = 0; k < taps; ++k) {
        from[k] = row_of(k);
        w[k] = uint32_t(weight[k]);
    }
    constexpr uint64_t half = uint64_t{1} << (resample_weight_bits - 1);
    for (size_t i = 0; i < values; ++i) {
        uint64_t sum = half;
        for (unsigned k = 0; k < taps; ++k) sum += w[k] * uint32_t(from[k][i]);
        out[i] = int32_t(sum >> resample_weight_bits);
    }
}

void resample_push(resampler* r, const uint8_t* rgb) {
    unsigned s = r->pushed++;
    if (r->emitted == r->out_height) return;
    const axis_taps& down = r->down;
    if (r->receive_bytes) {
        if (s == down.first[r->emitted])
            r->receive_bytes(r->emitted++, rgb + size_t{r->across.first[0]} * 3);
        return;
    }
    // Output rows need nondecreasing source rows, and one still waiting needs at most `widest`
    // rows up to this one, so the slot taken is one no waiting row needs. Rows above the
    // window are not mixed.
    size_t row_values = size_t{r->out_width} * 3;
    int32_t* mixed = &r->ring[(s % down.widest) * row_values];
    if (s >= down.first[r->emitted]) mix_across(r->across, r->out_width, rgb, mixed);
    // Every output row whose source rows are all in.
    while (r->emitted < r->out_height && down.first[r->emitted] + down.count[r->emitted] <= s + 1) {
        unsigned y = r->emitted++;
        // Each source row goes to one output row only: the receiver may have it as it is.
        if (down.identity) {
            r->receive(y, mixed);
            continue;
        }
        const int32_t* w = &down.weight[down.start[y]];
        int32_t* out = r->row.data();
        if (down.count[y] == 1) {
            const int32_t* from = &r->ring[(down.first[y] % down.widest) * row_values];
            std::copy(from, from + row_values, out);
        } else {
            auto row_of = [&](unsigned k) {
                return &r->ring[((down.first[y] + k) % down.widest) * row_values];
            };
            switch (down.count[y]) {
            case 2:
                mix_down<2>(w, row_of, row_values, out);
                break;
            case 3:
                mix_down<3>(w, row_of, row_values, out);
                break;
            case 4:
                mix_down<4>(w, row_of, row_values, out);
                break;
            default:
                constexpr int64_t half = int64_t{1} << (resample_weight_bits - 1);
                std::fill(r->sum.begin(), r->sum.end(), half);
                for (unsigned k = 0; k < down.count[y]; ++k) {
                    const int32_t* from = row_of(k);
                    for (size_t i = 0; i < row_values; ++i) r->sum[i] += int64_t{w[k]} * from[i];
                }
                for (size_t i = 0; i < row_values; ++i)
                    out[i] = int32_t(r->sum[i] >> resample_weight_bits);
            }
        }
        r->receive(y, out);
    }
}
