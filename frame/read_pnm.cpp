// PNM: plain and raw bitmaps, greymaps and pixmaps (P1 to P6), 8 and 16 bits a sample.
#include "readers.h"

#include "read_common.h"

#include <string.h>

#include <vector>

namespace {

struct pnm_header {
    unsigned kind = 0; // the digit after 'P'
    uint64_t width = 0, height = 0;
    unsigned maxval = 1;
    size_t pixels_at = 0;
};

enum pnm_status { pnm_ok, pnm_truncated, pnm_damaged };

const char truncated[] = "the PNM picture is truncated";

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space and comments (from '#' to the end of the line).
void skip_space(const uint8_t* data, size_t size, size_t* p) {
    while (*p < size) {
        if (data[*p] == '#') {
            while (*p < size && data[*p] != '\n' && data[*p] != '\r') ++*p;
        } else if (is_space(data[*p])) {
            ++*p;
        } else {
            return;
        }
    }
}

// A decimal number after white space and comments; at most 2^32 - 1.
pnm_status read_number(const uint8_t* data, size_t size, size_t* p, uint64_t* value) {
    skip_space(data, size, p);
    if (*p == size) return pnm_truncated;
    if (data[*p] < '0' || data[*p] > '9') return pnm_damaged;
    uint64_t v = 0;
    for (; *p < size && data[*p] >= '0' && data[*p] <= '9'; ++*p) {
        v = v * 10 + unsigned(data[*p] - '0');
        if (v > UINT32_MAX) return pnm_damaged;
    }
    *value = v;
    return pnm_ok;
}

pnm_status parse_header(const uint8_t* data, size_t size, pnm_header* h) {
    if (!pnm_signature(data, size)) return pnm_damaged;
    h->kind = unsigned(data[1] - '0');
    size_t p = 2;
    uint64_t maxval = 1;
    pnm_status s = read_number(data, size, &p, &h->width);
    if (s == pnm_ok) s = read_number(data, size, &p, &h->height);
    if (s == pnm_ok && h->kind != 1 && h->kind != 4) s = read_number(data, size, &p, &maxval);
    if (s != pnm_ok) return s;
    if (maxval == 0 || maxval > 65535) return pnm_damaged;
    h->maxval = unsigned(maxval);
    // Plain samples are read as the header is; raw ones follow one white-space character.
    if (h->kind < 4) {
        h->pixels_at = p;
        return pnm_ok;
    }
    if (p == size) return pnm_truncated;
    if (!is_space(data[p])) return pnm_damaged;
    h->pixels_at = p + 1;
    return pnm_ok;
}

bool read_plain(const uint8_t* data, size_t size, const pnm_header& h, uint8_t* out,
                std::string* error) {
    std::vector<uint8_t> scale(size_t{h.maxval} + 1);
    for (unsigned v = 0; v <= h.maxval; ++v)
        scale[v] = uint8_t((v * 255u + h.maxval / 2) / h.maxval);
    unsigned channels = h.kind == 3 ? 3 : 1;
    size_t p = h.pixels_at;
    for (uint64_t i = 0; i < h.width * h.height; ++i, out += 3) {
        for (unsigned c = 0; c < channels; ++c) {
            uint64_t v = 0;
            if (h.kind == 1) {
                // Bits need no space between them.
                skip_space(data, size, &p);
                if (p == size) {
                    *error = truncated;
                    return false;
                }
                if (data[p] != '0' && data[p] != '1') {
                    *error = "the PNM picture's pixels are damaged";
                    return false;
                }
                v = data[p++] == '1' ? 0 : 255;
            } else {
                pnm_status s = read_number(data, size, &p, &v);
                if (s == pnm_ok && v > h.maxval) s = pnm_damaged;
                if (s != pnm_ok) {
                    *error =
                        s == pnm_truncated ? truncated : "the PNM picture's pixels are damaged";
                    return false;
                }
                v = scale[v];
            }
            out[c] = uint8_t(v);
        }
        if (channels == 1) out[1] = out[2] = out[0];
    }
    return true;
}

bool read_raw(const uint8_t* data, const pnm_header& h, uint8_t* out, std::string* error) {
    const uint8_t* in = data + h.pixels_at;
    if (h.kind == 4) {
        // Rows are whole bytes, the first pixel in the top bit; 1 is black.
        uint64_t row = (h.width + 7) / 8;
        for (uint64_t y = 0; y < h.height; ++y)
            for (uint64_t x = 0; x < h.width; ++x, out += 3)
                out[0] = out[1] = out[2] = in[y * row + x / 8] >> (7 - x % 8) & 1 ? 0 : 255;
        return true;
    }
    std::vector<uint8_t> scale(size_t{h.maxval} + 1);
    for (unsigned v = 0; v <= h.maxval; ++v)
        scale[v] = uint8_t((v * 255u + h.maxval / 2) / h.maxval);
    if (h.kind == 6 && h.maxval == 255) {
        memcpy(out, in, size_t(h.width * h.height) * 3);
        return true;
    }
    // Locals, not the header's fields: the stores through `out` could alias those.
    const unsigned channels = h.kind == 6 ? 3 : 1, maxval = h.maxval;
    const uint64_t count = h.width * h.height;
    const uint8_t* table = scale.data();
    bool wide = maxval > 255;
    for (uint64_t i = 0; i < count; ++i, out += 3) {
        for (unsigned c = 0; c < channels; ++c) {
            unsigned v = wide ? unsigned(in[0]) << 8 | in[1] : in[0];
            in += wide ? 2 : 1;
            if (v > maxval) {
                *error = "the PNM picture has a sample above its maximum value";
                return false;
            }
            out[c] = table[v];
        }
        if (channels == 1) out[1] = out[2] = out[0];
    }
    return true;
}

} // namespace

bool pnm_signature(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
           (size == 2 || is_space(data[2]) || data[2] == '#');
}

bool pnm_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height) {
    pnm_header h;
    if (parse_header(data, size, &h) != pnm_ok) return false;
    *width = unsigned(h.width);
    *height = unsigned(h.height);
    return true;
}

bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    if (!pnm_signature(data, size)) {
        *error = "not a PNM picture";
        return false;
    }
    pnm_header h;
    pnm_status s = parse_header(data, size, &h);
    if (s != pnm_ok) {
        *error = s == pnm_truncated ? truncated : "the PNM header is damaged";
        return false;
    }
    if (!image_size_allowed(h.width, h.height, max_pixels, error)) return false;
    // The fewest bytes the pixels can take, before the picture is allocated: plain samples
    // need a digit each and (but for bits) a space between them.
    uint64_t pixels = h.width * h.height, samples = pixels * (h.kind % 3 == 0 ? 3 : 1);
    uint64_t least = h.kind == 1   ? pixels
                     : h.kind < 4  ? samples * 2 - 1
                     : h.kind == 4 ? (h.width + 7) / 8 * h.height
                                   : samples * (h.maxval > 255 ? 2 : 1);
    if (size - h.pixels_at < least) {
        *error = truncated;
        return false;
    }
    rgb_image image;
    if (!picture_allocate(unsigned(h.width), unsigned(h.height), &image, error)) return false;
    bool done = h.kind < 4 ? read_plain(data, size, h, image.rgb.get(), error)
                           : read_raw(data, h, image.rgb.get(), error);
    if (!done) return false;
    *out = std::move(image);
    return true;
}
