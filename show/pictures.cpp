// The frame tool's core, seen from quorl-show.
#include "pictures.h"

#include "check.h"
#include "files.h"
#include "image.h"
#include "options.h"
#include "pattern.h"

#include <ctype.h>

bool parse_memory_budget(const std::string& text, uint64_t* bytes) {
    size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || text.empty()) return false;
    unsigned shift = 0;
    if (digits != std::string::npos) {
        const std::string units = "KMG";
        size_t unit = units.find(char(toupper(static_cast<unsigned char>(text[digits]))));
        if (digits + 1 != text.size() || unit == std::string::npos) return false;
        shift = 10 * unsigned(unit + 1);
    } else {
        digits = text.size();
    }
    const uint64_t most = UINT64_MAX >> shift;
    uint64_t count = 0;
    for (size_t i = 0; i < digits; ++i) {
        unsigned digit = unsigned(text[i] - '0');
        if (count > (most - digit) / 10) return false;
        count = count * 10 + digit;
    }
    if (count == 0) return false;
    *bytes = count << shift;
    return true;
}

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

bool picture_signature(const uint8_t* head, size_t bytes) { return starts_as_picture(head, bytes); }

bool picture_frame(const std::vector<uint8_t>& file, const picture_options& options, uint8_t* frame,
                   std::string* error) {
    encode_options encode;
    encode.fit = options.fit;
    encode.rotate = options.rotate;
    encode.dither = options.dither;
    encode.orient = options.orient;
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    return image_encode(&source, image_max_pixels, encode, frame, &info, error);
}

bool source_file_read(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
    return file_read(path, image_max_file_bytes, data, error);
}
