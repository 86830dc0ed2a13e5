// A frame out as the picture the board shows: drawn once by the board model, then handed to
// the writer of the format asked for.
#include "frame_picture.h"

#include "shown.h"
#include "system.h"
#include "writers.h"

const char* const picture_format_names[picture_format_count] = {"png", "jpeg", "webp", "bmp",
                                                                "ppm"};

static picture_writer* const writers[picture_format_count] = {png_write, jpeg_write, webp_write,
                                                              bmp_write, ppm_write};

// The extensions decode writes, in the order its messages list them.
static const struct {
    const char* extension;
    picture_format format;
} written[] = {
    {".png", picture_format_png},   {".jpg", picture_format_jpeg}, {".jpeg", picture_format_jpeg},
    {".webp", picture_format_webp}, {".bmp", picture_format_bmp},  {".ppm", picture_format_ppm},
};

// Pictures' extensions beyond those: what the readers take, and what else is common.
static const char* const other_pictures[] = {
    ".apng", ".jpe",  ".jfif", ".gif",  ".dib",  ".tga", ".pgm", ".pbm", ".pnm", ".pam",
    ".tif",  ".tiff", ".avif", ".heic", ".heif", ".jxl", ".ico", ".svg", ".psd", ".exr",
};

// A name's extension in lower case, its dot included; "" when it has none (".profile" and
// "notes." have none).
static std::string extension_of(const std::string& path) {
    std::string name = path.substr(folder_of(path).size());
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

bool parse_picture_format(const std::string& name, picture_format* format) {
    for (int f = 0; f < picture_format_count; ++f)
        if (name == picture_format_names[f]) {
            *format = picture_format(f);
            return true;
        }
    return false;
}

// ".png, .jpg, ... or .ppm".
static std::string written_extensions() {
    const size_t count = sizeof written / sizeof written[0];
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + written[i].extension;
    return text;
}

bool picture_format_of_name(const std::string& path, picture_format* format, std::string* error) {
    if (path == "-") {
        *format = picture_format_png;
        return true;
    }
    std::string extension = extension_of(path);
    for (const auto& w : written)
        if (extension == w.extension) {
            *format = w.format;
            return true;
        }
    *error = path + ": " +
             (extension.empty() ? std::string("no extension to tell the picture's format")
                                : extension + " is not a format decode writes") +
             "; name it " + written_extensions() + ", or give --format";
    return false;
}

bool picture_name(const std::string& path) {
    std::string extension = extension_of(path);
    for (const auto& w : written)
        if (extension == w.extension) return true;
    for (const char* other : other_pictures)
        if (extension == other) return true;
    return false;
}

// The board model's own writer, with its defaults: smaller files than the simulated board's,
// which draws at every frame.
bool png_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
               std::string* error) {
    if (picture_png_rgb(rgb, width, height, png_settings{}, out)) return true;
    *error = "the PNG cannot be made";
    return false;
}

bool frame_to_picture(const uint8_t* frame, panel_size panel, unsigned code, picture_format format,
                      std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> rgb(size_t{panel.width} * panel.height * 3);
    picture_render(frame, size_t{panel.width} * panel.height, code, rgb.data());
    return writers[format](rgb.data(), panel.width, panel.height, out, error);
}
