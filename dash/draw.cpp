/*
 * Draws a dashboard's shapes with cairo and turns the result into a board's frame or a PNG.
 * canvas_open comes first, as it makes the two surfaces and the byte buffer the rest share;
 * canvas_background then fills the second surface, from which draw_clear restores a box. Each
 * shape works in a clipped context of its own, so no path, colour or clip is left over for the
 * next. canvas_frame repacks the finished pixels and has the picture library turn and encode them,
 * while frame_png starts from such a frame and needs no canvas.
 */
#include "draw.h"

#include <quorl_picture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double pi = 3.14159265358979323846;

// The clip belongs to the returned context and goes with it. The coordinates are not moved:
// callers still draw in the surface's own pixels, not from the box's corner.
context_ptr clipped(cairo_surface_t* surface, draw_box box) {
    context_ptr cr(cairo_create(surface));
    cairo_rectangle(cr.get(), box.x, box.y, box.width, box.height);
    cairo_clip(cr.get());
    return cr;
}

// The picture scaled into the box as the picture library's fits place a picture on the panel;
// with contain, what it leaves of the box is untouched.
void paint_fitted(cairo_t* cr, cairo_surface_t* picture, draw_box box, int fit) {
    // A fit other than contain or cover keeps two separate scales and so stretches. For a picture
    // of 400x200 in a box of 100x100 the scales are 0.25 and 0.5: contain takes 0.25, giving
    // 100x50 placed 25 down; cover takes 0.5, giving 200x100 placed 50 left of the box, and the
    // caller's clip cuts the sides.
    double width = cairo_image_surface_get_width(picture);
    double height = cairo_image_surface_get_height(picture);
    double sx = box.width / width, sy = box.height / height;
    if (fit == QUORL_FIT_CONTAIN) sx = sy = std::min(sx, sy);
    if (fit == QUORL_FIT_COVER) sx = sy = std::max(sx, sy);
    cairo_save(cr);
    // Moved before scaled, so that the offset counts in the box's pixels and not in the picture's.
    cairo_translate(cr, box.x + (box.width - width * sx) / 2,
                    box.y + (box.height - height * sy) / 2);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, picture, 0, 0);
    // The filter is a property of the source pattern, so it has to follow the call that sets the
    // source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A PNG file as a cairo surface; any other file refused, naming its format when it is a
// picture of another (cairo tells a file that is not a PNG only as "out of memory").
surface_ptr read_png(const std::string& path, std::string* error) {
    // The first bytes are enough to name the format; a shorter file is fine, as the count read
    // goes with them. Cairo opens the file again by its path.
    unsigned char start[4096];
    size_t got = 0;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open " + path;
        return nullptr;
    }
    got = fread(start, 1, sizeof start, file);
    fclose(file);
    // A null format means the start was not recognised. The file still goes to cairo, and the null
    // picks the wording if cairo refuses it too.
    const char* format = quorl_picture_format_start(start, got, 0);
    if (format && std::string(format) != "PNG") {
        *error = path + " is a " + format + " picture: only PNG pictures are drawn for now";
        return nullptr;
    }
    surface_ptr picture(cairo_image_surface_create_from_png(path.c_str()));
    // Cairo returns a surface even on failure, with the error in its status, so a test for null
    // would miss it.
    if (cairo_surface_status(picture.get()) == CAIRO_STATUS_SUCCESS) return picture;
    *error = format ? path + " is a PNG picture that does not read (damaged, or too large)"
                    : path + " is not a PNG picture";
    return nullptr;
}

// Infinities count as missing, just as NaN does; one of them would ruin a graph's scale.
bool is_number(double value) { return std::isfinite(value); }

} // namespace

context_ptr draw_begin(draw_canvas* canvas, draw_box box) {
    return clipped(canvas->surface.get(), box);
}

void set_colour(cairo_t* cr, draw_rgb colour, double alpha) {
    cairo_set_source_rgba(cr, colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, alpha);
}

void view_size(unsigned rotation, int* width, int* height) {
    // An angle other than 90 or 270 gives the unturned size.
    bool turned = rotation == 90 || rotation == 270;
    *width = turned ? QUORL_HEIGHT : QUORL_WIDTH;
    *height = turned ? QUORL_WIDTH : QUORL_HEIGHT;
}

bool canvas_open(draw_canvas* canvas, int width, int height, std::string* error) {
    // Both surfaces are made in locals and moved in only when both are good, so a failure leaves
    // the canvas as it was.
    surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    surface_ptr background(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(background.get()) != CAIRO_STATUS_SUCCESS) {
        *error = "cairo cannot make a canvas of that size";
        return false;
    }
    // cairo's new image surfaces are cleared to 0: black.
    canvas->width = width;
    canvas->height = height;
    canvas->surface = std::move(surface);
    canvas->background = std::move(background);
    // The cast comes first so that the product is taken in size_t and not in int.
    canvas->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return true;
}

bool canvas_background(draw_canvas* canvas, draw_rgb colour, const std::string& picture, int fit,
                       std::string* error) {
    surface_ptr read;
    // Read before anything is painted: a picture that fails leaves the old background and the
    // canvas alone.
    if (!picture.empty() && !(read = read_png(picture, error))) return false;
    draw_box whole{0, 0, canvas->width, canvas->height};
    context_ptr cr = clipped(canvas->background.get(), whole);
    // The colour goes under the picture and shows in the bands contain leaves and through
    // transparent parts.
    set_colour(cr.get(), colour);
    cairo_paint(cr.get());
    if (read) paint_fitted(cr.get(), read.get(), whole, fit);
    // Copies the new background over the whole canvas, wiping what was drawn there, so widgets
    // must be drawn after this.
    draw_clear(canvas, whole);
    return true;
}

void draw_clear(draw_canvas* canvas, draw_box box) {
    context_ptr cr = draw_begin(canvas, box);
    // The background is laid at the canvas's own origin, not at the box's, so each pixel returns
    // to its place; the clip alone picks the part.
    cairo_set_source_surface(cr.get(), canvas->background.get(), 0, 0);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
}

void draw_fill(draw_canvas* canvas, draw_box box, draw_rgb colour) {
    context_ptr cr = draw_begin(canvas, box);
    set_colour(cr.get(), colour);
    cairo_paint(cr.get());
}

void draw_rect(draw_canvas* canvas, draw_box box, const draw_rgb* fill, const draw_rgb* border,
               double line_width) {
    if (fill) draw_fill(canvas, box, *fill);
    // Written as a negation so that a width that is NaN also means no border.
    if (!border || !(line_width > 0)) return;
    context_ptr cr = draw_begin(canvas, box);
    // The stroke's middle half a width inside, so that all of it is in the box.
    double half = line_width / 2;
    // For a box 100 wide at x 10 and a line of 4, the path runs from 12 to 108 and its ink from 10
    // to 110, just the box.
    cairo_rectangle(cr.get(), box.x + half, box.y + half, box.width - line_width,
                    box.height - line_width);
    cairo_set_line_width(cr.get(), line_width);
    set_colour(cr.get(), *border);
    cairo_stroke(cr.get());
}

void draw_line(draw_canvas* canvas, draw_box box, double x0, double y0, double x1, double y1,
               draw_rgb colour, double line_width) {
    context_ptr cr = draw_begin(canvas, box);
    cairo_move_to(cr.get(), x0, y0);
    cairo_line_to(cr.get(), x1, y1);
    cairo_set_line_width(cr.get(), line_width);
    set_colour(cr.get(), colour);
    cairo_stroke(cr.get());
}

draw_rgb meter_colour(const draw_meter& meter, double value) {
    draw_rgb colour = meter.colour;
    // No early exit: a later match replaces an earlier one, which is why the thresholds must rise.
    // With 60 and 80, a value of 85 ends with the colour of 80, and exactly 60 takes that of 60.
    // NaN matches none and keeps the meter's colour.
    for (const draw_threshold& threshold : meter.thresholds)
        if (value >= threshold.at) colour = threshold.colour;
    return colour;
}

double meter_share(const draw_meter& meter, double value) {
    // Also keeps the division below from a zero or negative range. An infinite value gives 0, not
    // a full meter.
    if (!is_number(value) || !(meter.max > meter.min)) return 0;
    // From 20 to 120, a value of 70 gives 0.5 and 150 is held at 1.
    return std::clamp((value - meter.min) / (meter.max - meter.min), 0.0, 1.0);
}

void draw_bar(draw_canvas* canvas, draw_box box, const draw_meter& meter, bool vertical,
              double value) {
    draw_fill(canvas, box, meter.background);
    double share = meter_share(meter, value);
    // A missing value and one at or below min look the same: background alone.
    if (share <= 0) return;
    context_ptr cr = draw_begin(canvas, box);
    if (vertical) {
        // y grows downwards, so the filled part is measured up from the bottom: in a box 200 high
        // a share of 0.25 starts 150 below the top.
        double filled = box.height * share;
        cairo_rectangle(cr.get(), box.x, box.y + box.height - filled, box.width, filled);
    } else {
        cairo_rectangle(cr.get(), box.x, box.y, box.width * share, box.height);
    }
    set_colour(cr.get(), meter_colour(meter, value));
    cairo_fill(cr.get());
}

void draw_gauge(draw_canvas* canvas, draw_box box, const draw_meter& meter, double line_width,
                double value) {
    context_ptr cr = draw_begin(canvas, box);
    // The stroke straddles its path, so half its width comes off to keep the outer edge in the
    // box: 100x60 with a line of 10 gives a radius of 25 and an edge at 30. A line too wide for
    // the box draws nothing.
    double radius = std::min(box.width, box.height) / 2.0 - line_width / 2;
    if (radius <= 0) return;
    double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
    // Angles clockwise from the right, as cairo's y points down: 135 degrees is the lower left.
    double start = 0.75 * pi, sweep = 1.5 * pi;
    cairo_set_line_width(cr.get(), line_width);
    // The whole track first, from 135 to 405 degrees, which is 45, the lower right. The stroke
    // empties the path, so the value's arc starts afresh on top of it.
    cairo_arc(cr.get(), cx, cy, radius, start, start + sweep);
    set_colour(cr.get(), meter.background);
    cairo_stroke(cr.get());
    double share = meter_share(meter, value);
    if (share <= 0) return;
    // A share of 0.5 ends at 270 degrees, the top.
    cairo_arc(cr.get(), cx, cy, radius, start, start + sweep * share);
    set_colour(cr.get(), meter_colour(meter, value));
    cairo_stroke(cr.get());
}

void draw_graph(draw_canvas* canvas, draw_box box, const draw_plot& plot,
                const std::vector<double>& values, unsigned points) {
    draw_fill(canvas, box, plot.background);
    size_t slots = points ? points : static_cast<size_t>(std::max(box.width, 2));
    // Two at least, as the step between slots divides by their count less one.
    slots = std::max<size_t>(slots, 2);
    size_t shown = std::min(values.size(), slots);
    // Older values beyond the slots are skipped: of 500 values with 300 slots, the first drawn is
    // at index 200.
    const double* first = values.data() + (values.size() - shown);

    double low = plot.min, high = plot.max;
    if (!plot.fixed_scale) {
        // Starting with the ends crossed lets the first number set both. If no number is found
        // they stay crossed, which the test after the loop sees.
        low = INFINITY, high = -INFINITY;
        for (size_t i = 0; i < shown; ++i)
            if (is_number(first[i])) low = std::min(low, first[i]), high = std::max(high, first[i]);
        if (!(low <= high)) return; // nothing to draw
        // Equal values would leave no height to divide by; widened by 1 each way, a flat 5 is
        // drawn midway between 4 and 6.
        if (high == low) low -= 1, high += 1;
    }
    // Stops a fixed scale whose max isn't above its min, and equal values so large that adding 1
    // changes nothing. The background is already down.
    if (!(high > low)) return;

    context_ptr cr = draw_begin(canvas, box);
    double step = box.width / static_cast<double>(slots - 1);
    double inset = plot.line_width / 2, bottom = box.y + box.height;
    double span = box.height - plot.line_width;
    // Slots are filled from the right: in a box 100 wide with 5 slots and 2 values, these sit at
    // 75 and 100 and the left stays empty until more come.
    auto x_at = [&](size_t i) { return box.x + (slots - shown + i) * step; };
    // Half a line is kept free at top and bottom so that a value at either end shows its full
    // stroke. Values outside a fixed scale run along its edge.
    auto y_at = [&](double v) {
        return bottom - inset - std::clamp((v - low) / (high - low), 0.0, 1.0) * span;
    };
    // Each run of numbers a line of its own; under it, with area, its shape down to the bottom.
    for (int pass = plot.area ? 0 : 1; pass < 2; ++pass) {
        for (size_t i = 0; i < shown;) {
            if (!is_number(first[i])) {
                ++i;
                continue;
            }
            size_t start = i;
            cairo_move_to(cr.get(), x_at(i), y_at(first[i]));
            // A line to the same point gives a value with gaps on both sides a segment of no
            // length, on which the round cap makes its dot. With the move alone nothing would be
            // stroked.
            cairo_line_to(cr.get(), x_at(i), y_at(first[i]));
            for (++i; i < shown && is_number(first[i]); ++i)
                cairo_line_to(cr.get(), x_at(i), y_at(first[i]));
            if (pass == 0) {
                // `i` already stands one past the run, so the shape drops from i - 1 to the
                // bottom, then goes back under the run's start.
                cairo_line_to(cr.get(), x_at(i - 1), bottom);
                cairo_line_to(cr.get(), x_at(start), bottom);
                cairo_close_path(cr.get());
            }
        }
        if (pass == 0) {
            set_colour(cr.get(), plot.colour, 0.4);
            // Filling also empties the path, so the line's pass does not stroke the area's sides.
            cairo_fill(cr.get());
        } else {
            cairo_set_line_width(cr.get(), plot.line_width);
            cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND); // a lone value is a dot
            set_colour(cr.get(), plot.colour);
            cairo_stroke(cr.get());
        }
    }
}

bool draw_image(draw_canvas* canvas, draw_box box, const std::string& path, int fit,
                std::string* error) {
    // The file is read at each call and the surface dropped at the end; nothing is kept on the
    // canvas. When it does not read, the box is left as it was.
    surface_ptr picture = read_png(path, error);
    if (!picture) return false;
    context_ptr cr = draw_begin(canvas, box);
    paint_fitted(cr.get(), picture.get(), box, fit);
    return true;
}

void draw_marker(draw_canvas* canvas, draw_box box, draw_rgb colour) {
    // 12 pixels, or half the box's shorter side when that is less: 8 in a box of 16x40.
    double side = std::min({12.0, box.width / 2.0, box.height / 2.0});
    context_ptr cr = draw_begin(canvas, box);
    double right = box.x + box.width;
    cairo_move_to(cr.get(), right - side, box.y);
    cairo_line_to(cr.get(), right, box.y);
    cairo_line_to(cr.get(), right, box.y + side);
    cairo_close_path(cr.get());
    set_colour(cr.get(), colour);
    cairo_fill(cr.get());
}

draw_box board_box(draw_box box, unsigned rotation) {
    // These are the view's sizes, already swapped for a quarter turn. At 90 degrees the view is
    // 600x800, and a box of 100x50 at (10, 20) lands at (730, 10) as 50x100; at 270 it lands at
    // (20, 490).
    int width = 0, height = 0;
    view_size(rotation, &width, &height);
    switch (rotation) {
    case 90:
        return {height - box.y - box.height, box.x, box.height, box.width};
    case 180:
        return {width - box.x - box.width, height - box.y - box.height, box.width, box.height};
    case 270:
        return {box.y, width - box.x - box.width, box.height, box.width};
    default:
        return box;
    }
}

bool canvas_frame(draw_canvas* canvas, unsigned rotation, uint8_t* frame, std::string* error) {
    int width = 0, height = 0;
    view_size(rotation, &width, &height);
    // Checked before any pixel is read, because the loops below run to the view's size and not to
    // the canvas's.
    if (canvas->width != width || canvas->height != height) {
        *error = "the canvas is not the view of a board turned that way";
        return false;
    }
    cairo_surface_t* surface = canvas->surface.get();
    // Cairo may hold drawing back; the flush has it in memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // A row may be longer than its pixels, so each is found by the stride and not by the width.
    int stride = cairo_image_surface_get_stride(surface);
    uint8_t* out = canvas->rgb.data();
    for (int y = 0; y < height; ++y) {
        // RGB24 is a native 32-bit word a pixel, 0x00RRGGBB.
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x, out += 3) {
            // Read as a whole word and shifted, which gives the same result in either byte order:
            // 0x00C86432 becomes 200, 100, 50.
            uint32_t pixel = row[x];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
        }
    }
    quorl_picture_options options;
    // Must come before the fields set below, which it would otherwise overwrite.
    quorl_picture_options_init(&options, sizeof options);
    options.rotate = rotation;
    options.dither = QUORL_DITHER_NONE; // error diffusion would carry a change to every row below
    options.orient = 0;
    char message[256];
    int status = quorl_picture_encode_pixels(
        canvas->rgb.data(), width, height, static_cast<size_t>(width) * 3, QUORL_PIXELS_RGB,
        &options, frame, QUORL_FRAME_BYTES, message, sizeof message);
    if (status != QUORL_OK) *error = message;
    return status == QUORL_OK;
}

bool canvas_png(const draw_canvas& canvas, const std::string& path, std::string* error) {
    cairo_status_t status = cairo_surface_write_to_png(canvas.surface.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        *error = "cannot write " + path + ": " + cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
}

bool frame_png(const uint8_t* frame, int attribute, const std::string& path, std::string* error) {
    void* png = nullptr;
    size_t size = 0;
    int status = quorl_frame_png(frame, QUORL_FRAME_BYTES, attribute, &png, &size);
    if (status != QUORL_OK) {
        *error = quorl_status_text(status);
        return false;
    }
    FILE* file = fopen(path.c_str(), "wb");
    // A file that did not open skips the write, and a short write counts as a failure.
    bool written = file && fwrite(png, 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a full disk can show first here.
    if (file && fclose(file) != 0) written = false;
    quorl_picture_free(png);
    if (!written) *error = "cannot write " + path;
    return written;
}
