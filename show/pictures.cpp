// The frame tool's core, seen from quorl-show.
#include "pictures.h"

#include "check.h"
#include "image.h"
#include "options.h"
#include "pattern.h"
#include "system.h"

#include <ctype.h>
#include <string.h>

#include <filesystem>

namespace fs = std::filesystem;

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

bool frame_is_picture(const uint8_t* file, size_t size) {
    if (!starts_as_picture(file, size)) return false;
    // Until frame tells pictures by their headers: PNG's, GIF's and WebP's long signatures
    // are enough, JPEG's, BMP's and PNM's short ones count when the header reads (a picture
    // larger than is read still has one).
    for (const char* magic : {"\x89PNG", "GIF8", "RIFF"})
        if (size >= 4 && memcmp(file, magic, 4) == 0) return true;
    byte_source source = source_from_memory(file, size);
    image_info info;
    std::string error;
    return image_read(&source, image_max_pixels, image_sink{}, &info, &error) || info.width > 0;
}

static encode_options encoding(const picture_options& options) {
    encode_options encode;
    encode.fit = options.fit;
    encode.rotate = options.rotate;
    encode.dither = options.dither;
    encode.orient = options.orient;
    return encode;
}

static bool header(byte_source* source, std::string* error) {
    image_info info;
    return image_read(source, image_max_pixels, image_sink{}, &info, error);
}

bool picture_check(FILE* file, const picture_options&, std::string* error) {
    byte_source source = source_from_file(file, image_max_file_bytes);
    return header(&source, error);
}

bool picture_check(const std::vector<uint8_t>& file, const picture_options&, std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    return header(&source, error);
}

bool picture_frame(FILE* file, const picture_options& options, uint8_t* frame, std::string* error) {
    byte_source source = source_from_file(file, image_max_file_bytes);
    image_info info;
    return image_encode(&source, image_max_pixels, encoding(options), frame, &info, error);
}

bool picture_frame(const std::vector<uint8_t>& file, const picture_options& options, uint8_t* frame,
                   std::string* error) {
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    return image_encode(&source, image_max_pixels, encoding(options), frame, &info, error);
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
