// What quorl-show takes from quorl-frame's core: test patterns, colours, pictures checked and
// fitted to the panel, and files opened as it opens them. Everything that touches the frame
// tool goes through here.
#ifndef QUORL_SHOW_PICTURES_H
#define QUORL_SHOW_PICTURES_H

#include "animation.h"
#include "budget.h"
#include "encode.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

// How a picture is fitted, with quorl-frame encode's modes and defaults; the modes' names are
// frame's fit_names and dither_names.
struct picture_options {
    fit_mode fit = fit_contain;
    unsigned rotate = 0; // 0, 90, 180 or 270, clockwise
    dither_mode dither = dither_fs;
    bool orient = true;                   // the picture's EXIF orientation applied first
    uint64_t max_memory = budget_default; // --max-memory: frame's one budget for a picture
    bool raw = false;         // every file taken as a raw frame, never as a picture (--raw)
    bool first_frame = false; // an animation's first frame alone, as a still (--first-frame)
};

// "bars", "grey", "ramps" or "grid".
bool pattern_name(const std::string& text);
// A pattern by name, or a colour (colours.h), as a whole frame at `frame`.
bool pattern_frame(const std::string& name, uint8_t* frame, std::string* error);
// "R,G,B", three numbers 0 to 255, as quorl-frame reads them; false when it is not that.
bool rgb_triple(const std::string& text, uint8_t rgb[3]);
// Whether "#RRGGBB" or "#RGB" is a colour, and which.
bool hex_triple(const std::string& text, uint8_t rgb[3]);

// Whether a file held whole in `head` is a picture by a signature whose header holds together,
// as quorl-frame info tells them: a raw frame whose first pixels read as one is not.
bool picture_signature(const uint8_t* head, size_t bytes);
// Whether a stream of which `head` holds the first bytes, and more follow, starts as a picture:
// the signatures as above, of a file as long as any picture file that is read.
bool picture_stream_signature(const uint8_t* head, size_t bytes);
// A picture's header, read from `file` (from where it stands) or from a whole file's bytes:
// false, saying why, when it cannot be read or the picture is larger than is read.
bool picture_check(FILE* file, const picture_options& options, std::string* error);
bool picture_check(const std::vector<uint8_t>& file, const picture_options& options,
                   std::string* error);
// A picture file's bytes decoded at the scale the fit needs, turned as its EXIF orientation says
// and fitted to the panel, as quorl-frame encode does; from an open file, or from its bytes.
bool picture_frame(FILE* file, const picture_options& options, uint8_t* frame, std::string* error);
bool picture_frame(const std::vector<uint8_t>& file, const picture_options& options, uint8_t* frame,
                   std::string* error);

// A GIF or WebP animation of two frames or more, played from its file's bytes (held whole):
// each frame composited, fitted as a still picture would be, with how long it is shown.
struct picture_animation {
    std::shared_ptr<const std::vector<uint8_t>> file;
    animation frames;
    encode_options encode;
};
// Whether a file starting with `head` may be an animation: a GIF's or a WebP's signature.
bool picture_may_animate(const uint8_t* head, size_t bytes);
// Opens `file` as an animation; false with *error empty when it is none (a still picture), or
// saying why it cannot be played within the budget.
bool picture_animation_open(std::shared_ptr<const std::vector<uint8_t>> file,
                            const picture_options& options, picture_animation* out,
                            std::string* error);
// The next frame into `frame`, fitted, and the seconds it is shown for (animation.h's rule
// for very short delays): false at the end, *error empty, or saying why it is not there.
bool picture_animation_next(picture_animation* a, uint8_t* frame, double* seconds,
                            std::string* error);
// Its first frame next.
bool picture_animation_rewind(picture_animation* a, std::string* error);

// No picture file is read past this many bytes.
extern const uint64_t picture_max_file_bytes;
// A file opened to be read as bytes, as quorl-frame opens one; null, with "PATH: why", when it
// cannot be.
FILE* source_file_open(const std::string& path, std::string* error);

#endif
