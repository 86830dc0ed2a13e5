// The frame tool's core, seen from quorl-show.
#include "pictures.h"

#include "frame.h"

const char* const picture_fits[3] = {"contain", "cover", "stretch"};
const char* const picture_dithers[2] = {"fs", "none"};

bool pattern_name(const std::string& text) {
    return text == "bars" || text == "grey" || text == "ramps" || text == "grid";
}

bool pattern_frame(const std::string& name, uint8_t* frame, std::string* error) {
    return pattern_make(name, panel_size{}, frame, error);
}

bool colour_valid(const std::string& text) {
    uint8_t rgb[3];
    return parse_rgb(text, rgb);
}

bool picture_signature(const uint8_t* head, size_t bytes) {
    // info's verdict on a file of exactly a frame's size: only its start can make it wrong,
    // as a picture or as text; text is still taken for raw pixels here.
    std::vector<std::string> findings;
    bytes = bytes < check_head_bytes ? bytes : check_head_bytes;
    if (frame_check(head, bytes, frame_size(panel_size{}), panel_size{}, &findings)) return false;
    for (const std::string& line : findings)
        if (line.find(" picture") != std::string::npos) return true;
    return false;
}

bool picture_frame(const std::vector<uint8_t>& file, const picture_options& options, uint8_t* frame,
                   std::string* error) {
    rgb_image image;
    if (!image_decode(file.data(), file.size(), image_max_pixels, &image, error)) return false;
    encode_options encode;
    encode.fit = options.fit == "cover"     ? fit_cover
                 : options.fit == "stretch" ? fit_stretch
                                            : fit_contain;
    encode.rotate = options.rotate;
    encode.dither = options.dither == "none" ? dither_none : dither_fs;
    frame_encode(image.rgb.get(), image.width, image.height, encode, frame);
    return true;
}

bool source_file_read(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
    return file_read(path, image_max_file_bytes, data, error);
}
