// PNG through libspng: limits set before a byte is read, every chunk's CRC checked, and the
// rows streamed one at a time unless the picture is interlaced.
#include "image.h"

#include <memory>

#include <spng.h>

// No ancillary chunk (text, profiles, EXIF) larger than this, nor all of them together more
// than the cache; neither holds pixels, so a bomb in one cannot make the picture cost more.
constexpr size_t png_chunk_limit = size_t{16} << 20, png_cache_limit = size_t{64} << 20;

static int read_from(spng_ctx*, void* user, void* destination, size_t length) {
    auto* source = static_cast<byte_source*>(user);
    size_t got = source_read(source, static_cast<uint8_t*>(destination), length);
    if (got == length) return 0;
    return source->failed ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

static bool failed(int status, const char* doing, std::string* error) {
    if (status == 0) return false;
    *error = std::string("the PNG cannot be ") + doing + ": " +
             (status == SPNG_IO_EOF ? "it ends too soon" : spng_strerror(status));
    return true;
}

// The rest of the image data and the chunks after it, to the end marker: a file cut short
// there, or a CRC that does not match, fails as it would anywhere else.
static bool to_the_end(spng_ctx* ctx, std::string* error) {
    return !failed(spng_decode_chunks(ctx), "read to its end", error);
}

bool png_decode(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
    spng_ctx* ctx = context.get();
    if (!ctx) {
        *error = "not enough memory for the PNG decoder";
        return false;
    }
    spng_set_image_limits(ctx, image_max_side, image_max_side);
    spng_set_chunk_limits(ctx, png_chunk_limit, png_cache_limit);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_png_stream(ctx, read_from, source);
    // The size in the header, for a clear message when the library's limits refuse it.
    uint8_t start[24] = {};
    source_peek(source, start, sizeof start);
    spng_ihdr header{};
    int status = spng_get_ihdr(ctx, &header);
    if (status == SPNG_EUSER_WIDTH || status == SPNG_EUSER_HEIGHT) {
        auto at = [&](int i) {
            return unsigned(start[i]) << 24 | start[i + 1] << 16 | start[i + 2] << 8 | start[i + 3];
        };
        if (!image_size_allowed(at(16), at(20), max_pixels, error)) return false;
    }
    if (failed(status, "read", error)) {
        if (source->failed) *error = source_failure(*source);
        return false;
    }
    info->format = "PNG";
    info->width = header.width;
    info->height = header.height;
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) == 0)
        info->orientation =
            exif_orientation(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
    if (!image_size_allowed(info->width, info->height, max_pixels, error)) return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    // Without alpha or a transparent colour the library gives RGB itself.
    spng_trns trns{};
    bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                 header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                 spng_get_trns(ctx, &trns) == 0;
    int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t width = header.width, row_bytes = width * (alpha ? 4 : 3);
    std::vector<uint8_t> rows, rgb(alpha ? width * 3 : 0);
    auto hand_on = [&](const uint8_t* row) {
        if (!alpha) return sink.row(row);
        rgba_to_rgb(row, width, rgb.data());
        sink.row(rgb.data());
    };
    if (sink.begin) sink.begin(header.width, header.height);
    if (header.interlace_method != SPNG_INTERLACE_NONE) {
        // Passes fill rows all over the picture: it is decoded whole.
        rows.resize(row_bytes * header.height);
        if (failed(spng_decode_image(ctx, rows.data(), rows.size(), format, SPNG_DECODE_TRNS),
                   "decoded", error))
            return false;
        for (size_t y = 0; y < header.height; ++y) hand_on(&rows[y * row_bytes]);
        return to_the_end(ctx, error);
    }
    if (failed(
            spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE),
            "decoded", error))
        return false;
    rows.resize(row_bytes);
    for (uint32_t y = 0; y < header.height; ++y) {
        int status = spng_decode_row(ctx, rows.data(), rows.size());
        // The last row comes with the end of the image data.
        if (status == SPNG_EOI && y + 1 == header.height) status = 0;
        if (failed(status, "decoded", error)) return false;
        hand_on(rows.data());
    }
    return to_the_end(ctx, error);
}
