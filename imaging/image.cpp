// Pictures in: the format told by the classifier (classify.h), then read by its decoder.
#include "image.h"
#include "classify.h"
#include "readers.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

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

bool image_memory_allowed(const image_info& info, uint64_t budget, std::string* error) {
    if (info.memory <= budget) return true;
    uint64_t mebibyte = uint64_t{1} << 20;
    *error = std::string("the ") + info.format + " picture is " + std::to_string(info.width) + "x" +
             std::to_string(info.height) + " pixels and takes " +
             std::to_string((info.memory + mebibyte - 1) / mebibyte) +
             " MiB to decode, more than the memory budget of " + budget_text(budget) +
             " (see --max-memory)";
    return false;
}

void rgba_to_rgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
    for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c) rgb[c] = over_black(rgba[c], alpha);
    }
}

void palette_expand(const uint8_t* indices, size_t pixels, const uint32_t* colours, uint8_t* rgb) {
    if (pixels == 0) return;
    // A store of four bytes a pixel, its last overwritten by the next pixel's; three for the last.
    for (size_t i = 0; i + 1 < pixels; ++i) memcpy(rgb + 3 * i, &colours[indices[i]], 4);
    memcpy(rgb + 3 * (pixels - 1), &colours[indices[pixels - 1]], 3);
}

// WebP's library takes the file whole: held in memory, within the budget.
static bool webp_whole(byte_source* source, const image_limits& limits, const image_sink& sink,
                       image_info* info, std::string* error) {
    if (!source->file) return webp_decode(source, limits, sink, info, error);
    std::vector<uint8_t> file;
    if (!source_read_rest(source, limits.budget, &file, error)) return false;
    byte_source whole = source_from_memory(file.data(), file.size());
    whole.held = file.capacity();
    return webp_decode(&whole, limits, sink, info, error);
}

static bool read_picture(byte_source* source, const image_limits& limits, const image_sink& sink,
                         image_info* info, std::string* error) {
    // Enough for every signature and for the header checks of the formats that have none.
    uint8_t head[sizeof source->peeked];
    size_t got = source_peek(source, head, sizeof head);
    if (source->failed) {
        *error = source_failure(*source);
        return false;
    }
    if (got == 0) {
        *error = "the file is empty";
        return false;
    }
    // A memory source is told whole; a file by its first bytes, all of it when it is that short.
    const uint8_t* start = head;
    size_t start_bytes = got;
    uint64_t file_bytes = got < sizeof head ? got : source->limit;
    if (!source->file) {
        start = source->data + source->at;
        file_bytes = source->size - source->at;
        start_bytes = size_t(std::min<uint64_t>(file_bytes, check_head_bytes));
    }
    // Asked for a picture: no file here is a raw frame.
    switch (file_classify(start, start_bytes, file_bytes, 0)) {
    case file_jpeg:
        return jpeg_decode(source, limits, sink, info, error);
    case file_png:
        return png_decode(source, limits, sink, info, error);
    case file_gif:
        return gif_decode(source, limits, sink, info, error);
    case file_webp:
        return webp_whole(source, limits, sink, info, error);
    case file_bmp:
        return bmp_decode(source, limits, sink, info, error);
    case file_pnm:
        return pnm_decode(source, limits, sink, info, error);
    case file_tga:
        return tga_decode(source, limits, sink, info, error);
    case file_neither:
    case file_raw_frame:
        break;
    }
    *error = "not a JPEG, PNG, GIF, WebP, BMP, TGA or PNM picture";
    return false;
}

bool image_read(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error, uint64_t budget) {
    image_limits limits;
    limits.max_pixels = max_pixels;
    limits.budget = budget;
    return memory_guard([&] { return read_picture(source, limits, sink, info, error); },
                        "read the picture", error);
}

bool image_collect(const image_reading& read, rgb_image* out, std::string* error) {
    pixel_ptr pixels(nullptr, free);
    size_t row_bytes = 0, rows = 0;
    unsigned width = 0, height = 0;
    image_sink sink;
    sink.begin = [&](unsigned w, unsigned h) {
        row_bytes = size_t{w} * 3;
        pixels.reset(static_cast<uint8_t*>(malloc(row_bytes * h)));
        width = w;
        height = h;
    };
    sink.row = [&](const uint8_t* rgb) {
        if (pixels) memcpy(pixels.get() + rows++ * row_bytes, rgb, row_bytes);
    };
    image_info info;
    if (!memory_guard([&] { return read(sink, &info, error); }, "read the picture", error))
        return false;
    if (!pixels || rows != height) {
        *error = "not enough memory for the picture";
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgb = std::move(pixels);
    return true;
}

bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error, uint64_t budget) {
    byte_source source = source_from_memory(data, size);
    return image_collect(
        [&](const image_sink& sink, image_info* info, std::string* why) {
            return image_read(&source, max_pixels, sink, info, why, budget);
        },
        out, error);
}
