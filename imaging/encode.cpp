// A picture to a frame: turned, fitted to the panel, scaled, brought to 5-6-5 and packed.
#include "encode.h"

#include "dither.h"
#include "format.h"
#include "image.h"
#include "image_info.h"
#include "pipe.h"
#include "pixels.h"
#include "resample.h"
#include "system.h"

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

// The picture's part and the size it is scaled to, both as stored, before it is turned.
struct fit_plan {
    placement p;
    source_window window;
    unsigned out_width, out_height;
};

static fit_plan plan_fit(unsigned width, unsigned height, const encode_options& options) {
    // Fitting happens as the panel shows the picture; scaling before turning is the same
    // and keeps the source read row by row. A centred window turns into a centred window,
    // and a mirrored one into itself.
    bool sideways = options.rotate == 90 || options.rotate == 270;
    fit_plan plan;
    plan.p = sideways ? place(height, width, options) : place(width, height, options);
    plan.window = plan.p.window;
    plan.out_width = plan.p.width;
    plan.out_height = plan.p.height;
    if (sideways) {
        std::swap(plan.window.x, plan.window.y);
        std::swap(plan.window.width, plan.window.height);
        std::swap(plan.out_width, plan.out_height);
    }
    return plan;
}

double frame_least_scale(unsigned width, unsigned height, const encode_options& options) {
    fit_plan plan = plan_fit(width, height, options);
    double scale =
        std::max(plan.out_width / plan.window.width, plan.out_height / plan.window.height);
    return std::min(scale, 1.0);
}

void frame_start(frame_writer* w, unsigned width, unsigned height, unsigned got_width,
                 unsigned got_height, const encode_options& options, uint8_t* frame, bool zeroed) {
    fit_plan plan = plan_fit(width, height, options);
    unsigned panel_width = options.panel.width;
    if (!zeroed) pack_colour(frame, size_t{panel_width} * options.panel.height, 0, 0, 0);
    // The rows may come smaller than the picture is: the window shrinks with them.
    double sx = double(got_width) / width, sy = double(got_height) / height;
    source_window window = {plan.window.x * sx, plan.window.y * sy, plan.window.width * sx,
                            plan.window.height * sy};
    unsigned out_width = plan.out_width, out_height = plan.out_height;
    w->carry.assign((size_t{out_width} + 2) * 3, 0);
    placement p = plan.p;
    w->from = 2 * size_t{p.y} * panel_width;
    w->to = 2 * (size_t{p.y} + p.height) * panel_width;
    // Mirrored first, then clockwise turns of (u, v) within the scaled picture: where pixel u of
    // row v lands, as an offset into the frame. It moves by the same step for each u.
    auto landing = [options, out_width, out_height, p, panel_width](unsigned u, unsigned v) {
        unsigned x = options.mirror ? out_width - 1 - u : u, y = v;
        if (options.rotate == 90) {
            y = x;
            x = out_height - 1 - v;
        } else if (options.rotate == 180) {
            x = out_width - 1 - x;
            y = out_height - 1 - v;
        } else if (options.rotate == 270) {
            y = out_width - 1 - x;
            x = v;
        }
        return ptrdiff_t(2 * ((size_t{p.y} + y) * panel_width + p.x + x));
    };
    // Where output row v's pixels land: its first, and the step from one to the next.
    auto row_at = [out_width, landing](unsigned v, ptrdiff_t* step) {
        ptrdiff_t at = landing(0, v);
        *step = out_width > 1 ? landing(1, v) - at : 0;
        return at;
    };
    // Serpentine: alternate rows run the other way, so the diffusion leaves no drift.
    resample_start(
        &w->scaler, got_width, got_height, window, out_width, out_height,
        [w, options, out_width, row_at, frame](unsigned v, int32_t* row) {
            ptrdiff_t step, at = row_at(v, &step);
            dither_row(options.dither, row, out_width, v % 2 == 1, &w->carry, frame + at, step);
        },
        [w, options, out_width, row_at, frame](unsigned v, const uint8_t* rgb) {
            ptrdiff_t step, at = row_at(v, &step);
            dither_bytes(options.dither, rgb, out_width, v % 2 == 1, &w->carry, &w->scratch,
                         frame + at, step);
        });
}

void frame_push(frame_writer* w, const uint8_t* rgb) { resample_push(&w->scaler, rgb); }

void frame_encode(const uint8_t* rgb, unsigned width, unsigned height,
                  const encode_options& options, uint8_t* frame) {
    frame_writer w;
    frame_start(&w, width, height, width, height, options, frame);
    for (unsigned y = 0; y < height; ++y) frame_push(&w, rgb + size_t{y} * width * 3);
}

void orientation_apply(unsigned orientation, unsigned rotate, encode_options* options) {
    // What shows the picture upright: for each EXIF value, a mirror and a clockwise turn.
    static const struct {
        bool mirror;
        unsigned turn;
    } upright[9] = {{false, 0},  {false, 0},  {true, 0},  {false, 180}, {true, 180},
                    {true, 270}, {false, 90}, {true, 90}, {false, 270}};
    if (orientation > 8) orientation = 1;
    options->mirror = upright[orientation].mirror;
    options->rotate = (upright[orientation].turn + rotate) % 360;
}

namespace {

// What image_encode's steps share while a picture's rows come.
struct encoding {
    const encode_options* asked = nullptr;
    encode_options used; // with the picture's orientation
    uint8_t* frame = nullptr;
    image_info* info = nullptr;
    bool mapped_ahead = false; // the frame's pages still to be taken as the rows come
    bool pipelined = false;
    frame_writer writer;
    // Rows of palette indices cross to the second thread as they are, a third of the bytes of
    // their colours, which are looked up there.
    std::vector<uint32_t> colours;
    std::vector<uint8_t> expanded;
    size_t mapped = 0; // the frame's bytes taken so far, from the end the rows fill first
    unsigned rows_pushed = 0, rows = 0;
    // Last, so that its thread ends before anything it uses goes.
    row_pipe pipe;
};

} // namespace

// The orientation is known from the header; the rows then come at the scale the fit needs.
static double encoding_plan(encoding* e, const image_info& header) {
    orientation_apply(e->asked->orient ? header.orientation : 1, e->asked->rotate, &e->used);
    return frame_least_scale(header.width, header.height, e->used);
}

static void push_indices(encoding* e, const uint8_t* indices) {
    palette_expand(indices, e->expanded.size() / 3, e->colours.data(), e->expanded.data());
    frame_push(&e->writer, e->expanded.data());
}

// The frame's pages, taken by the decoding thread a little ahead of the rows the other one
// dithers into them, top down or (turned half round) bottom up, in proportion to the rows
// pushed.
static void map_ahead(encoding* e) {
    constexpr size_t lead = 64 << 10;
    size_t span = e->writer.to - e->writer.from;
    size_t want = std::min(span, size_t(double(++e->rows_pushed) / e->rows * double(span)) + lead);
    if (want <= e->mapped || (want < e->mapped + lead && want < span)) return;
    if (e->used.rotate == 180)
        system_map_ahead(e->frame, e->writer.to - want, e->writer.to - e->mapped);
    else
        system_map_ahead(e->frame, e->writer.from + e->mapped, e->writer.from + want);
    e->mapped = want;
}

static void encoding_begin(encoding* e, unsigned width, unsigned height) {
    e->info->scaled_width = width;
    e->info->scaled_height = height;
    pipe_finish(&e->pipe);
    // Zeroed by the system, unless rows came before.
    frame_start(&e->writer, e->info->width, e->info->height, width, height, e->used, e->frame,
                e->mapped_ahead && e->rows == 0);
    bool indexed = !e->colours.empty();
    e->expanded.assign(indexed ? size_t{width} * 3 : 0, 0);
    std::function<void(const uint8_t*)> take = [e](const uint8_t* rgb) {
        frame_push(&e->writer, rgb);
    };
    if (indexed) take = [e](const uint8_t* indices) { push_indices(e, indices); };
    e->pipelined = e->pipelined && pipe_start(&e->pipe, size_t{width} * (indexed ? 1 : 3), take);
    e->rows = height;
    e->rows_pushed = 0;
    e->mapped = 0;
    // Only where the rows come at the size they are shown is the dither the slower side, with
    // the decoding thread to spare; elsewhere the pages are taken before it starts. Turned a
    // quarter, every row reaches across the frame: all at once, as on one thread and where the
    // decoder is the slower side.
    bool dither_slower =
        e->writer.scaler.out_width == width && e->writer.scaler.out_height == height;
    if (e->mapped_ahead &&
        (!e->pipelined || !dither_slower || e->used.rotate == 90 || e->used.rotate == 270)) {
        system_map_ahead(e->frame, e->writer.from, e->writer.to);
        e->mapped_ahead = false;
    }
}

// A row of colours, or of indices into the palette: to the second thread, or straight into
// the frame.
static void encoding_row(encoding* e, const uint8_t* row, bool indexed) {
    if (e->mapped_ahead) map_ahead(e);
    if (e->pipelined)
        pipe_push(&e->pipe, row);
    else if (indexed)
        push_indices(e, row);
    else
        frame_push(&e->writer, row);
}

bool image_encode(byte_source* source, uint64_t max_pixels, const encode_options& options,
                  uint8_t* frame, image_info* info, std::string* error, uint64_t budget,
                  bool mapped_ahead) {
    encoding e;
    e.asked = &options;
    e.used = options;
    e.frame = frame;
    e.info = info;
    e.mapped_ahead = mapped_ahead;
    e.pipelined = pipe_worthwhile();
    image_sink sink;
    sink.plan = [&e](const image_info& header) { return encoding_plan(&e, header); };
    sink.palette = [&e](const uint32_t* table) { e.colours.assign(table, table + 256); };
    sink.begin = [&e](unsigned width, unsigned height) { encoding_begin(&e, width, height); };
    sink.row = [&e](const uint8_t* rgb) { encoding_row(&e, rgb, false); };
    sink.indexed_row = [&e](const uint8_t* indices) { encoding_row(&e, indices, true); };
    bool read = image_read(source, max_pixels, sink, info, error, budget);
    pipe_finish(&e.pipe);
    return read;
}
