// A frame shown as a picture file: what the board displays, in the format a file's name asks
// for, and the names of pictures, which a frame's file should not have.
#ifndef QUORL_IMAGING_FRAME_PICTURE_H
#define QUORL_IMAGING_FRAME_PICTURE_H

#include "panel.h"

#include <stdint.h>

#include <string>
#include <vector>

enum picture_format {
    picture_format_png,
    picture_format_jpeg,
    picture_format_webp,
    picture_format_bmp,
    picture_format_ppm,
    picture_format_count
};
// "png", "jpeg", "webp", "bmp", "ppm", as --format takes them.
extern const char* const picture_format_names[picture_format_count];
bool parse_picture_format(const std::string& name, picture_format* format);

// The format a file's name asks for by its extension, whatever its case; "-" (standard output)
// is PNG. False, saying which extensions there are, for any other name.
bool picture_format_of_name(const std::string& path, picture_format* format, std::string* error);
// Whether a name ends as a picture's does (.png, .jpg, .tga, .tiff, ...): those read here and
// other common ones.
bool picture_name(const std::string& path);

// The frame as the board shows it under attribute `code`, as a file of `format`.
bool frame_to_picture(const uint8_t* frame, panel_size panel, unsigned code, picture_format format,
                      std::vector<uint8_t>* out, std::string* error);

#endif
