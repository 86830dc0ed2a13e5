/*
 * Gathers the rows a reader hands to its sink into one allocated RGB buffer, and moves that into
 * the caller's picture once the read has succeeded and the row count matches the height announced.
 */
#include "collect.h"

#include "budget.h"

#include <stdlib.h>
#include <string.h>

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
        // After a failed malloc rows are dropped uncounted, and the null buffer becomes an error
        // after the read.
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
