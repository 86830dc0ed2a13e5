// Pictures in: the format told by the classifier (classify.h), then read by its decoder.
#include "image.h"

#include "classify.h"
#include "collect.h"
#include "decoder.h"
#include "image_limits.h"
#include "readers.h"

#include <algorithm>
#include <vector>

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

bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error, uint64_t budget) {
    byte_source source = source_from_memory(data, size);
    return image_collect(
        [&](const image_sink& sink, image_info* info, std::string* why) {
            return image_read(&source, max_pixels, sink, info, why, budget);
        },
        out, error);
}
