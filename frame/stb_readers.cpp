// stb's BMP, TGA and PNM decoders behind a size check, in the picture's own channels, widened
// to RGB here (stb's own conversion between channel counts, as packaged, has overrun before).
#include "stb_readers.h"

#include "image.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

static void release(void* pixels) { stbi_image_free(pixels); }

bool bmp_signature(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool pnm_signature(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
           strchr(" \t\r\n", data[2]) && data[2] != 0;
}

static bool stb_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h) {
    int width = 0, height = 0, channels = 0;
    if (size > INT_MAX || !stbi_info_from_memory(data, int(size), &width, &height, &channels) ||
        width <= 0 || height <= 0)
        return false;
    *w = unsigned(width);
    *h = unsigned(height);
    return true;
}

bool tga_header_plausible(const uint8_t* data, size_t size) {
    unsigned w = 0, h = 0;
    return !bmp_signature(data, size) && !pnm_signature(data, size) && stb_size(data, size, &w, &h);
}

bool bmp_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h) {
    return bmp_signature(data, size) && stb_size(data, size, w, h);
}
bool tga_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h) {
    return tga_header_plausible(data, size) && stb_size(data, size, w, h);
}
bool pnm_size(const uint8_t* data, size_t size, unsigned* w, unsigned* h) {
    return pnm_signature(data, size) && stb_size(data, size, w, h);
}

static bool stb_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                     std::string* error) {
    unsigned width = 0, height = 0;
    if (!stb_size(data, size, &width, &height)) {
        *error = "the picture's header cannot be read";
        return false;
    }
    if (!image_size_allowed(width, height, max_pixels, error)) return false;
    int length = int(size);
    // stb (as packaged) reads 16-bit PNM samples in the wrong byte order.
    if (data[0] == 'P' && stbi_is_16_bit_from_memory(data, length)) {
        *error = "16-bit PNM is not read; save the picture with 8 bits a sample";
        return false;
    }
    int got_width = 0, got_height = 0, got = 0;
    pixel_ptr decoded(stbi_load_from_memory(data, length, &got_width, &got_height, &got, 0),
                      release);
    if (!decoded) {
        const char* reason = stbi_failure_reason();
        *error = std::string("the picture cannot be decoded") + (reason ? ": " : "") +
                 (reason ? reason : "");
        return false;
    }
    if (unsigned(got_width) != width || unsigned(got_height) != height || got < 1 || got > 4) {
        *error = "the picture's header and its pixels disagree";
        return false;
    }
    size_t pixels = size_t(width) * height;
    pixel_ptr rgb(static_cast<uint8_t*>(malloc(pixels * 3)), free);
    if (!rgb) {
        *error = "not enough memory for the picture";
        return false;
    }
    const uint8_t* in = decoded.get();
    uint8_t* o = rgb.get();
    unsigned channels = unsigned(got);
    for (size_t i = 0; i < pixels; ++i, in += channels, o += 3) {
        unsigned alpha = channels % 2 == 0 ? in[channels - 1] : 255;
        for (unsigned c = 0; c < 3; ++c)
            o[c] = uint8_t((in[channels < 3 ? 0 : c] * alpha + 127) / 255);
    }
    out->width = width;
    out->height = height;
    out->rgb = std::move(rgb);
    return true;
}

bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return bmp_signature(data, size) && stb_read(data, size, max_pixels, out, error);
}
bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return stb_read(data, size, max_pixels, out, error);
}
bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return pnm_signature(data, size) && stb_read(data, size, max_pixels, out, error);
}
