// quorl-frame's core: pictures to board frames and back, test frames, and frame checks.
// Errors come back as false plus one line of text; nothing here prints.
#ifndef QUORL_FRAME_H
#define QUORL_FRAME_H

#include "picture.h"
#include "resample.h"

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// A panel's size in pixels; its frame is width x height pixels of 2 bytes, row by row.
struct panel_size {
    unsigned width = panel_width, height = panel_height;
};
constexpr unsigned panel_max_side = 8192;
inline size_t frame_size(panel_size panel) { return size_t{panel.width} * panel.height * 2; }

// Pictures larger than this are refused before their pixels are decoded.
constexpr unsigned image_max_side = 16384;
constexpr uint64_t image_max_pixels = uint64_t{64} << 20;
// No picture file is read past this.
constexpr uint64_t image_max_file_bytes = uint64_t{512} << 20;

// An 8-bit RGB picture, 3 bytes a pixel, row by row.
using pixel_ptr = std::unique_ptr<uint8_t, void (*)(void*)>;
struct rgb_image {
    unsigned width = 0, height = 0;
    pixel_ptr rgb{nullptr, nullptr};
};

// image.cpp: a whole JPEG, PNG, GIF (first frame), WebP, BMP, TGA or PNM picture in memory to
// RGB, as stored (orientation not applied), alpha composited on black. image.h reads rows.
bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error);

// encode.cpp
enum fit_mode { fit_contain, fit_cover, fit_stretch };
enum dither_mode { dither_none, dither_fs };
extern const char* const fit_names[3];    // by value: "contain", "cover", "stretch"
extern const char* const dither_names[2]; // by value: "none", "fs"
bool parse_fit(const std::string& name, fit_mode* out);
bool parse_dither(const std::string& name, dither_mode* out);
bool rotation_valid(unsigned degrees); // 0, 90, 180, 270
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
    std::vector<float> carry;
    std::vector<uint8_t> levels;
};
void frame_start(frame_writer* w, unsigned width, unsigned height, unsigned got_width,
                 unsigned got_height, const encode_options& options, uint8_t* frame);
void frame_push(frame_writer* w, const uint8_t* rgb);
// EXIF orientation 1 to 8 as a mirror and a turn, followed by a further turn.
void orientation_apply(unsigned orientation, unsigned rotate, encode_options* options);

// decode.cpp: a frame as the board shows it under attribute `code`, as PNG file bytes.
bool frame_to_png(const uint8_t* frame, panel_size panel, unsigned code, std::vector<uint8_t>* png,
                  std::string* error);

// pattern.cpp: "bars", "grey", "ramps", "grid", or a solid colour "R,G,B".
bool pattern_make(const std::string& name, panel_size panel, uint8_t* frame, std::string* error);

// check.cpp: what a file holding `head` (its first bytes) and `file_bytes` long looks like.
// True when it looks like a frame for the panel; each finding is one line.
bool frame_check(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel,
                 std::vector<std::string>* findings);
constexpr size_t check_head_bytes = 4096;
// Whether `head` starts as a picture file does (TGA has no signature).
bool starts_as_picture(const uint8_t* head, size_t bytes);

// options.cpp: "WxH", "R,G,B" and attribute names; false when the text is not one.
bool parse_panel(const std::string& text, panel_size* out);
bool parse_rgb(const std::string& text, uint8_t rgb[3]);
bool parse_attribute(const std::string& name, unsigned* code);

// files.cpp. A file is read only when it is at most max_bytes long.
bool file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
               std::string* error);
bool file_read_head(const std::string& path, size_t max_bytes, std::vector<uint8_t>* head,
                    uint64_t* file_bytes, std::string* error);
// output.cpp. "-" is standard output. A device or a FIFO (NUL, CON or a pipe on Windows) is
// written into as it is. Anything else is written whole or not at all: into a temporary file
// beside the file a symbolic link leads to, then renamed over it, so the link stays.
bool file_write_whole(const std::string& path, const uint8_t* data, size_t size,
                      std::string* error);
// For a program: SIGINT, SIGTERM and SIGHUP (Ctrl-C on Windows) remove the temporary file of
// a write they stop, then end the run as they would have.
void output_clean_up_on_signals();

// commands.cpp: the four commands, from file to file; a picture may be "-", standard input.
bool command_encode(const std::string& image, const std::string& frame,
                    const encode_options& options, std::string* error);
bool command_decode(const std::string& frame, const std::string& image, panel_size panel,
                    unsigned code, std::string* error);
bool command_pattern(const std::string& name, const std::string& frame, panel_size panel,
                     std::string* error);
// False only when the file cannot be read; `looks_right` tells the verdict. A picture's
// findings include its format, size and orientation.
bool command_info(const std::string& frame, panel_size panel, std::vector<std::string>* findings,
                  bool* looks_right, std::string* error);

#endif
