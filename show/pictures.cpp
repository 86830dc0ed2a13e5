// The frame tool's core, seen from quorl-show.
#include "pictures.h"

#include "check.h"
#include "classify.h"
#include "colours.h"
#include "format.h"
#include "image.h"
#include "options.h"
#include "pattern.h"
#include "system.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

bool pattern_name(const std::string& text) {
    return text == "bars" || text == "grey" || text == "ramps" || text == "grid";
}

bool pattern_frame(const std::string& name, uint8_t* frame, std::string* error) {
    uint8_t rgb[3];
    if (pattern_name(name) || !colour_parse(name, rgb))
        return pattern_make(name, panel_size{}, frame, error);
    panel_size panel;
    pack_colour(frame, size_t{panel.width} * panel.height, rgb[0], rgb[1], rgb[2]);
    return true;
}

bool rgb_triple(const std::string& text, uint8_t rgb[3]) { return parse_rgb(text, rgb); }
bool hex_triple(const std::string& text, uint8_t rgb[3]) { return parse_hex_colour(text, rgb); }

bool picture_signature(const uint8_t* head, size_t bytes) { return starts_as_picture(head, bytes); }

bool picture_stream_signature(const uint8_t* head, size_t bytes) {
    return starts_as_picture(head, std::min(bytes, check_head_bytes), image_max_file_bytes);
}

static encode_options encoding(const picture_options& options) {
    encode_options encode;
    encode.fit = options.fit;
    encode.rotate = options.rotate;
    encode.dither = options.dither;
    encode.orient = options.orient;
    return encode;
}

// The header alone; a picture whose decoding would take more than the budget is refused here.
static bool header(byte_source* source, const picture_options& options, std::string* error) {
    image_info info;
    return image_read(source, image_max_pixels, image_sink{}, &info, error, options.max_memory);
}

bool picture_check(FILE* file, const picture_options& options, std::string* error) {
    byte_source source = source_from_file(file, image_max_file_bytes);
    return header(&source, options, error);
}

bool picture_check(const std::vector<uint8_t>& file, const picture_options& options,
                   std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    return header(&source, options, error);
}

bool picture_frame(FILE* file, const picture_options& options, uint8_t* frame, std::string* error) {
    byte_source source = source_from_file(file, image_max_file_bytes);
    image_info info;
    return image_encode(&source, image_max_pixels, encoding(options), frame, &info, error,
                        options.max_memory);
}

bool picture_frame(const std::vector<uint8_t>& file, const picture_options& options, uint8_t* frame,
                   std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    return image_encode(&source, image_max_pixels, encoding(options), frame, &info, error,
                        options.max_memory);
}

bool picture_may_animate(const uint8_t* head, size_t bytes) {
    return file_may_animate(file_classify(head, std::min(bytes, check_head_bytes), bytes, 0));
}

bool picture_animation_open(std::shared_ptr<const std::vector<uint8_t>> file,
                            const picture_options& options, picture_animation* out,
                            std::string* error) {
    image_limits limits;
    limits.budget = options.max_memory;
    image_info info;
    if (!animation_open(file->data(), file->size(), limits, &out->frames, &info, error))
        return false;
    out->file = std::move(file);
    out->encode = encoding(options);
    orientation_apply(options.orient ? info.orientation : 1, options.rotate, &out->encode);
    return true;
}

bool picture_animation_next(picture_animation* a, uint8_t* frame, double* seconds,
                            std::string* error) {
    unsigned delay = 0;
    if (!animation_read(&a->frames, &delay, error)) return false;
    frame_encode(a->frames.rgb.data(), a->frames.width, a->frames.height, a->encode, frame);
    *seconds = animation_delay_shown(delay) / 1000.0;
    return true;
}

bool picture_animation_rewind(picture_animation* a, std::string* error) {
    return animation_rewind(&a->frames, error);
}

const uint64_t picture_max_file_bytes = image_max_file_bytes;

FILE* source_file_open(const std::string& path, std::string* error) {
    // The system would take the name as ending there: another file.
    if (path.find('\0') != std::string::npos) {
        *error = path + ": cannot be read (its name holds a NUL byte)";
        return nullptr;
    }
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
        *error = path + ": is a folder, not a file";
        return nullptr;
    }
    FILE* file = system_open_read(path);
    if (file) return file;
    // Worded as when the file's size was asked for first.
    (void)fs::file_size(p, ec);
    *error = path + ": cannot be read" + (ec ? " (" + ec.message() + ")" : std::string());
    return nullptr;
}
