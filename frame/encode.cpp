// A picture to a frame: turned, fitted to the panel, scaled, brought to 5-6-5 and packed.
#include "frame.h"

#include "dither.h"
#include "format.h"
#include "resample.h"

#include <math.h>

#include <algorithm>
#include <vector>

// Where the picture lands on the panel, and which part of it, both as the panel shows it.
struct placement {
    unsigned x = 0, y = 0, width = 0, height = 0;
    source_window window{};
};

static placement place(unsigned width, unsigned height, const encode_options& options) {
    double w = width, h = height, pw = options.panel.width, ph = options.panel.height;
    placement p;
    p.width = options.panel.width;
    p.height = options.panel.height;
    p.window = {0, 0, w, h};
    if (options.fit == fit_contain) {
        double scale = std::min(pw / w, ph / h);
        p.width = unsigned(std::clamp(lround(w * scale), 1L, long(pw)));
        p.height = unsigned(std::clamp(lround(h * scale), 1L, long(ph)));
        p.x = (options.panel.width - p.width) / 2;
        p.y = (options.panel.height - p.height) / 2;
    } else if (options.fit == fit_cover) {
        double scale = std::max(pw / w, ph / h);
        double cw = std::min(w, pw / scale), ch = std::min(h, ph / scale);
        p.window = {(w - cw) / 2, (h - ch) / 2, cw, ch};
    }
    return p;
}

void frame_encode(const uint8_t* rgb, unsigned width, unsigned height,
                  const encode_options& options, uint8_t* frame) {
    unsigned panel_width = options.panel.width;
    pack_colour(frame, size_t{panel_width} * options.panel.height, 0, 0, 0);
    // Fitting happens as the panel shows the picture; scaling before turning is the same
    // and keeps the source read row by row. A centred window turns into a centred window.
    bool sideways = options.rotate == 90 || options.rotate == 270;
    placement p = sideways ? place(height, width, options) : place(width, height, options);
    source_window window = p.window;
    unsigned out_width = p.width, out_height = p.height;
    if (sideways) {
        std::swap(window.x, window.y);
        std::swap(window.width, window.height);
        std::swap(out_width, out_height);
    }
    std::vector<float> carry(size_t{out_width} * 3, 0.0f);
    std::vector<uint8_t> levels(size_t{out_width} * 3);
    resample_rows(rgb, width, height, window, out_width, out_height, [&](unsigned v, float* row) {
        // Serpentine: alternate rows run the other way, so the diffusion leaves no drift.
        dither_row(options.dither, row, out_width, v % 2 == 1, &carry, levels.data());
        for (unsigned u = 0; u < out_width; ++u) {
            unsigned x = u, y = v; // clockwise turns of (u, v) within the scaled picture
            if (options.rotate == 90) {
                x = out_height - 1 - v;
                y = u;
            } else if (options.rotate == 180) {
                x = out_width - 1 - u;
                y = out_height - 1 - v;
            } else if (options.rotate == 270) {
                x = v;
                y = out_width - 1 - u;
            }
            const uint8_t* c = &levels[3 * size_t{u}];
            pack_colour(frame + 2 * ((size_t{p.y} + y) * panel_width + p.x + x), 1, c[0], c[1], c[2]);
        }
    });
}
