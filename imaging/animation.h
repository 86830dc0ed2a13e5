// Animations in: an animated GIF's or WebP's frames, one at a time, each composited on the
// canvas as its format says (GIF's disposal methods, WebP's blending), handed on as the whole
// canvas in 8-bit RGB on black with the frame's delay. Only the canvas and the decoder's own
// state are held, never the frames decoded before.
#ifndef QUORL_IMAGING_ANIMATION_H
#define QUORL_IMAGING_ANIMATION_H

#include "image_info.h"
#include "image_limits.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct animation {
    unsigned width = 0, height = 0; // the canvas
    unsigned frames = 0;            // in the file, 2 or more
    unsigned next = 0;              // the frame animation_read gives next, from 0
    std::vector<uint8_t> rgb;       // the canvas after the frame read last, width x height x 3
    // The format's decoder; `read` composites the next frame onto `rgb`, `rewind` starts over.
    std::shared_ptr<void> state;
    std::function<bool(animation* a, unsigned* delay_ms, std::string* error)> read;
    std::function<bool(animation* a, std::string* error)> rewind;
};

// Opens a GIF or WebP file held whole at `data` (kept there by the caller while the animation
// is used) as an animation. False with an empty *error when it is none: another format, or a
// file of one frame. False saying why when it cannot be read, or when its canvas is beyond
// max_pixels or what playing it takes (info->memory: the file, the decoder's state and every
// canvas) is beyond the budget. `info` gets the format, the canvas's size as width and height,
// and the EXIF orientation where the container has one.
bool animation_open(const uint8_t* data, size_t size, const image_limits& limits, animation* out,
                    image_info* info, std::string* error);
// The next frame onto a->rgb, with the delay the file gives it in milliseconds: false at the
// end, with *error empty, or saying why it cannot be decoded.
bool animation_read(animation* a, unsigned* delay_ms, std::string* error);
// Back to the first frame.
bool animation_rewind(animation* a, std::string* error);

// How long a frame of `delay_ms` is shown: as the file says, but one of 10 ms or less (GIF's
// 0 and 1 centiseconds, which a file meant as "as fast as you can") for 100 ms, as browsers
// show them.
constexpr unsigned animation_least_delay_ms = 10, animation_stand_in_delay_ms = 100;
unsigned animation_delay_shown(unsigned delay_ms);

// One for each format, the signature already told.
bool gif_animation_open(const uint8_t* data, size_t size, const image_limits& limits,
                        animation* out, image_info* info, std::string* error);
bool webp_animation_open(const uint8_t* data, size_t size, const image_limits& limits,
                         animation* out, image_info* info, std::string* error);

#endif
