// Pictures in: stb's decoders behind a size check, alpha composited on black.
#include "frame.h"

#include "jpeg_guard.h"

#include <limits.h>
#include <stdlib.h>

#include <stb_image.h>

static std::string failure(const char* what) {
    const char* reason = stbi_failure_reason();
    return std::string(what) + (reason ? std::string(": ") + reason : std::string());
}

static void release(void* pixels) { stbi_image_free(pixels); }

// Grey is repeated across red, green and blue; alpha is composited on black.
static bool to_rgb(pixel_ptr* pixels, uint64_t count, unsigned channels) {
    const uint8_t* in = pixels->get();
    pixel_ptr rgb(nullptr, free);
    // RGBA shrinks in place: pixel i moves from 4i to 3i, never ahead of what is still unread.
    uint8_t* out = pixels->get();
    if (channels < 3) {
        rgb.reset(static_cast<uint8_t*>(malloc(size_t(count) * 3)));
        if (!rgb) return false;
        out = rgb.get();
    }
    for (uint64_t i = 0; i < count; ++i, in += channels, out += 3) {
        unsigned alpha = channels % 2 == 0 ? in[channels - 1] : 255;
        for (unsigned c = 0; c < 3; ++c) {
            unsigned v = in[channels < 3 ? 0 : c];
            out[c] = uint8_t((v * alpha + 127) / 255);
        }
    }
    if (rgb) *pixels = std::move(rgb);
    return true;
}

bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error) {
    if (size > INT_MAX) {
        *error = "the file is too large to be a picture";
        return false;
    }
    int length = static_cast<int>(size);
    // Before stb sees the bytes at all: reading the header alone goes through the tables.
    if (!jpeg_huffman_tables_fit(data, size)) {
        *error = "the picture cannot be decoded: Corrupt JPEG (a Huffman table is too long)";
        return false;
    }
    // The header alone first: the pixels are decoded only for a picture within the limits.
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        *error = failure("not a PNG, JPEG, BMP, GIF, TGA or PNM picture");
        return false;
    }
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (width <= 0 || height <= 0 || unsigned(width) > image_max_side ||
        unsigned(height) > image_max_side || pixels > max_pixels) {
        *error = "the picture is " + std::to_string(width) + "x" + std::to_string(height) +
                 " pixels; at most " + std::to_string(image_max_side) + " a side and " +
                 std::to_string(max_pixels) + " pixels are read";
        return false;
    }
    // stb (as packaged) reads 16-bit PNM samples in the wrong byte order.
    if (size > 0 && data[0] == 'P' && stbi_is_16_bit_from_memory(data, length)) {
        *error = "16-bit PNM is not read; save the picture with 8 bits a sample";
        return false;
    }
    // In the picture's own channels: stb's conversion between channel counts (as packaged)
    // has overrun its buffers before, so the widening to RGB is done here.
    int got_width = 0, got_height = 0, got = 0;
    pixel_ptr decoded(stbi_load_from_memory(data, length, &got_width, &got_height, &got, 0),
                      release);
    if (!decoded) {
        *error = failure("the picture cannot be decoded");
        return false;
    }
    if (got_width != width || got_height != height || got < 1 || got > 4) {
        *error = "the picture's header and its pixels disagree";
        return false;
    }
    if (got != 3 && !to_rgb(&decoded, pixels, unsigned(got))) {
        *error = "not enough memory for the picture";
        return false;
    }
    out->width = unsigned(width);
    out->height = unsigned(height);
    out->rgb = std::move(decoded);
    return true;
}
