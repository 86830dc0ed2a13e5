// Pictures in: the format told by its first bytes, then read by that format's decoder.
#include "image.h"
#include "readers.h"

#include <stdlib.h>
#include <string.h>

bool image_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string* error) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) {
        *error = "the picture is " + size + " pixels: it has none";
        return false;
    }
    if (width > image_max_side || height > image_max_side || width * height > max_pixels) {
        *error = "the picture is " + size + " pixels; at most " + std::to_string(image_max_side) +
                 " a side and " + std::to_string(max_pixels) + " pixels are read";
        return false;
    }
    return true;
}

void rgba_to_rgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
    for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c) rgb[c] = over_black(rgba[c], alpha);
    }
}

static bool starts_with(const uint8_t* head, size_t size, const char* magic, size_t length) {
    return size >= length && memcmp(head, magic, length) == 0;
}

// BMP, TGA and PNM: whole files through their readers, then on as rows.
static bool read_whole(bool (*reader)(const uint8_t*, size_t, uint64_t, rgb_image*, std::string*),
                       bool (*sizer)(const uint8_t*, size_t, unsigned*, unsigned*),
                       const char* format, byte_source* source, uint64_t max_pixels,
                       const image_sink& sink, image_info* info, std::string* error) {
    std::vector<uint8_t> file;
    if (!source_read_rest(source, &file, error)) return false;
    info->format = format;
    if (!sizer(file.data(), file.size(), &info->width, &info->height)) {
        *error = std::string("the ") + format + " picture's header cannot be read";
        return false;
    }
    if (!image_size_allowed(info->width, info->height, max_pixels, error)) return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    rgb_image picture;
    if (!reader(file.data(), file.size(), max_pixels, &picture, error)) return false;
    file = std::vector<uint8_t>();
    if (sink.begin) sink.begin(picture.width, picture.height);
    for (unsigned y = 0; y < picture.height; ++y)
        sink.row(picture.rgb.get() + size_t{y} * picture.width * 3);
    return true;
}

bool image_read(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error) {
    // Enough for every signature and for the header checks of the formats that have none.
    uint8_t head[sizeof source->peeked];
    size_t got = source_peek(source, head, sizeof head);
    if (source->failed) {
        *error = source_failure(*source);
        return false;
    }
    bool done = false;
    if (got == 0) {
        *error = "the file is empty";
    } else if (starts_with(head, got, "\xff\xd8\xff", 3)) {
        done = jpeg_decode(source, max_pixels, sink, info, error);
    } else if (starts_with(head, got, "\x89PNG\r\n\x1a\n", 8)) {
        done = png_decode(source, max_pixels, sink, info, error);
    } else if (starts_with(head, got, "GIF87a", 6) || starts_with(head, got, "GIF89a", 6)) {
        done = gif_decode(source, max_pixels, sink, info, error);
    } else if (starts_with(head, got, "RIFF", 4) && got >= 12 && memcmp(head + 8, "WEBP", 4) == 0) {
        std::vector<uint8_t> file;
        done = source_read_rest(source, &file, error) &&
               webp_decode(file.data(), file.size(), max_pixels, sink, info, error);
    } else if (bmp_signature(head, got)) {
        done = read_whole(bmp_read, bmp_size, "BMP", source, max_pixels, sink, info, error);
    } else if (pnm_signature(head, got)) {
        done = read_whole(pnm_read, pnm_size, "PNM", source, max_pixels, sink, info, error);
    } else if (tga_header_plausible(head, got)) {
        done = read_whole(tga_read, tga_size, "TGA", source, max_pixels, sink, info, error);
    } else {
        *error = "not a JPEG, PNG, GIF, WebP, BMP, TGA or PNM picture";
    }
    return done;
}

bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error) {
    byte_source source = source_from_memory(data, size);
    pixel_ptr pixels(nullptr, free);
    size_t row_bytes = 0, rows = 0;
    image_sink sink;
    sink.begin = [&](unsigned width, unsigned height) {
        row_bytes = size_t{width} * 3;
        pixels.reset(static_cast<uint8_t*>(malloc(row_bytes * height)));
        out->width = width;
        out->height = height;
    };
    sink.row = [&](const uint8_t* rgb) {
        if (pixels) memcpy(pixels.get() + rows++ * row_bytes, rgb, row_bytes);
    };
    image_info info;
    if (!image_read(&source, max_pixels, sink, &info, error)) return false;
    if (!pixels || rows != out->height) {
        *error = "not enough memory for the picture";
        return false;
    }
    out->rgb = std::move(pixels);
    return true;
}
