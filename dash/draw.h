// Drawing a dashboard: a canvas of the user's view (cairo, anti-aliased), the shapes its
// widgets are made of, each kept inside its box, and the canvas into the board's frame with no
// error carried from one row to the next, so that redrawing a box changes only the frame's rows
// under it.
#ifndef QUORL_DASH_DRAW_H
#define QUORL_DASH_DRAW_H

#include <cairo.h>
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

using draw_rgb = std::array<uint8_t, 3>; // red, green, blue

// A rectangle in pixels: in the user's view, or on the board.
struct draw_box {
    int x = 0, y = 0, width = 0, height = 0;
};

struct surface_deleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using surface_ptr = std::unique_ptr<cairo_surface_t, surface_deleter>;
struct context_deleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using context_ptr = std::unique_ptr<cairo_t, context_deleter>;

// The user's view: 800x600, or 600x800 when the board is turned 90 or 270 degrees. `background`
// is the view's background as canvas_background made it, which draw_clear puts back.
struct draw_canvas {
    int width = 0, height = 0;
    surface_ptr surface;      // CAIRO_FORMAT_RGB24
    surface_ptr background;   // the same size and format
    std::vector<uint8_t> rgb; // the pixels red first, for the frame
};

// A canvas of that size, black; false with *error if cairo cannot make one.
bool canvas_open(draw_canvas* canvas, int width, int height, std::string* error);
// The view's size on a board turned `rotation` degrees clockwise (0, 90, 180, 270).
void view_size(unsigned rotation, int* width, int* height);

// The whole canvas painted with `colour`, then the PNG `picture` over it when one is named,
// fitted by the picture library's enum quorl_fit, and kept as the background.
bool canvas_background(draw_canvas* canvas, draw_rgb colour, const std::string& picture, int fit,
                       std::string* error);
// The background again inside `box`: how a widget's box is made ready to be drawn again.
void draw_clear(draw_canvas* canvas, draw_box box);

// A cairo context on the canvas that draws inside `box` only: anti-aliased edges and wide lines
// are cut at its sides, so that nothing drawn for one box reaches a row of another.
context_ptr draw_begin(draw_canvas* canvas, draw_box box);
void set_colour(cairo_t* cr, draw_rgb colour, double alpha = 1);

// Every shape below stays inside its box (clipped), whatever its line width or anti-aliasing.
void draw_fill(draw_canvas* canvas, draw_box box, draw_rgb colour);
// A rectangle filled (fill may be null), then its border inside the box (null: none).
void draw_rect(draw_canvas* canvas, draw_box box, const draw_rgb* fill, const draw_rgb* border,
               double line_width);
// A line from (x0, y0) to (x1, y1), in the view's pixels, clipped to `box`.
void draw_line(draw_canvas* canvas, draw_box box, double x0, double y0, double x1, double y1,
               draw_rgb colour, double line_width);

// From `at` upwards a bar or gauge takes `colour`; in rising order.
struct draw_threshold {
    double at = 0;
    draw_rgb colour{};
};
struct draw_meter {
    double min = 0, max = 100;
    draw_rgb colour{0, 200, 80}, background{40, 40, 40};
    std::vector<draw_threshold> thresholds;
};
// The colour `value` takes: the last threshold at or below it, else the meter's own.
draw_rgb meter_colour(const draw_meter& meter, double value);
// The share of the way from min to max, 0 to 1 (0 for a value that is not a number).
double meter_share(const draw_meter& meter, double value);

// A bar filled from the left, or from the bottom when vertical.
void draw_bar(draw_canvas* canvas, draw_box box, const draw_meter& meter, bool vertical,
              double value);
// An arc of 270 degrees open at the bottom, filled clockwise from its left end.
void draw_gauge(draw_canvas* canvas, draw_box box, const draw_meter& meter, double line_width,
                double value);

struct draw_plot {
    bool area = false;        // filled below the line
    bool fixed_scale = false; // min and max as given; else the values' own range
    double min = 0, max = 100;
    draw_rgb colour{0, 200, 80}, background{0, 0, 0};
    double line_width = 1.5;
};
// The values oldest first across the box, the newest at its right edge, `points` of them
// (0: one a pixel of the width); a value that is not a number leaves a gap.
void draw_graph(draw_canvas* canvas, draw_box box, const draw_plot& plot,
                const std::vector<double>& values, unsigned points);

// A PNG file fitted into the box (enum quorl_fit); false with *error when it does not read.
bool draw_image(draw_canvas* canvas, draw_box box, const std::string& path, int fit,
                std::string* error);
// A small triangle in the box's top right corner: the mark of a value that is stale or failed.
void draw_marker(draw_canvas* canvas, draw_box box, draw_rgb colour);

// The box of the view as it lies on a board turned `rotation` degrees clockwise.
draw_box board_box(draw_box box, unsigned rotation);

// The canvas into the board's frame (QUORL_FRAME_BYTES at `frame`), turned by `rotation`,
// through the picture library with no dither: each pixel's 5-6-5 value is its own.
bool canvas_frame(draw_canvas* canvas, unsigned rotation, uint8_t* frame, std::string* error);
// The canvas as a PNG file, as the user's view is drawn.
bool canvas_png(const draw_canvas& canvas, const std::string& path, std::string* error);
// What the board shows for a frame under `attribute` (quorl.h's), as a PNG file.
bool frame_png(const uint8_t* frame, int attribute, const std::string& path, std::string* error);

#endif
