// Pictures to frames: turned, fitted to the panel, scaled, dithered to 5-6-5 and packed.
#ifndef QUORL_IMAGING_ENCODE_H
#define QUORL_IMAGING_ENCODE_H

#include "budget.h"
#include "panel.h"
#include "resample.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum fit_mode { fit_contain, fit_cover, fit_stretch };
enum dither_mode { dither_none, dither_fs };
// Option names, by value: fit_names[fit_cover] is "cover"; dither_names[dither_fs] is "fs".
// They are read in options.cpp, with the other option values.
extern const char* const fit_names[3];    // "contain", "cover", "stretch"
extern const char* const dither_names[2]; // "none", "fs"
bool parse_fit(const std::string& name, fit_mode* out);
bool parse_dither(const std::string& name, dither_mode* out);
// The turns a picture may take, clockwise in degrees: 0, 90, 180, 270.
extern const unsigned rotation_degrees[4];
bool rotation_valid(unsigned degrees);
struct encode_options {
    panel_size panel;
    fit_mode fit = fit_contain;
    bool mirror = false; // left and right swapped first
    unsigned rotate = 0; // then turned clockwise, in degrees: 0, 90, 180 or 270
    dither_mode dither = dither_fs;
    bool orient = true; // the picture's EXIF orientation applied before both
};
// Fills `frame` (frame_size(options.panel) bytes) from a picture of width x height pixels.
void frame_encode(const uint8_t* rgb, unsigned width, unsigned height,
                  const encode_options& options, uint8_t* frame);
// The same, row by row: the picture is width x height, its rows come at got_width x
// got_height, no smaller than frame_least_scale of it (or the result is less sharp).
double frame_least_scale(unsigned width, unsigned height, const encode_options& options);
struct frame_writer {
    resampler scaler;
    std::vector<int32_t> carry, scratch;
    size_t from = 0, to = 0; // the frame's bytes its rows land in
};
// The frame starts black: `zeroed` says it is already.
void frame_start(frame_writer* w, unsigned width, unsigned height, unsigned got_width,
                 unsigned got_height, const encode_options& options, uint8_t* frame,
                 bool zeroed = false);
void frame_push(frame_writer* w, const uint8_t* rgb);
// EXIF orientation 1 to 8 as a mirror and a turn, followed by a further turn.
void orientation_apply(unsigned orientation, unsigned rotate, encode_options* options);

// A picture into a frame (frame_size(options.panel) bytes), decoded at the scale the fit
// needs, its orientation applied unless options.orient is off, within the memory budget.
// `mapped_ahead`: the frame is from system_zeroed, its pages taken as the rows come.
struct byte_source;
struct image_info;
bool image_encode(byte_source* source, uint64_t max_pixels, const encode_options& options,
                  uint8_t* frame, image_info* info, std::string* error,
                  uint64_t budget = budget_default, bool mapped_ahead = false);

#endif
