// PNM: plain and raw bitmaps, greymaps and pixmaps (P1 to P6), 8 and 16 bits a sample, read as
// they come, a row at a time.
#include "readers.h"

#include "image_limits.h"
#include "read_common.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct pnm_header {
    unsigned kind = 0; // the digit after 'P'
    uint64_t width = 0, height = 0;
    unsigned maxval = 1;
};

enum pnm_status { pnm_ok, pnm_truncated, pnm_damaged };

const char truncated[] = "the PNM picture is truncated";

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The source through a buffer of its own, so that its text can be read a character at a time.
struct pnm_input {
    byte_source* source;
    uint8_t buffer[1 << 14];
    size_t at = 0, size = 0;
};

// The next character, -1 at the end of the data.
int peek(pnm_input* in) {
    if (in->at == in->size) {
        in->size = source_read(in->source, in->buffer, sizeof in->buffer);
        in->at = 0;
        if (in->size == 0) return -1;
    }
    return in->buffer[in->at];
}

int next(pnm_input* in) {
    int c = peek(in);
    if (c >= 0) ++in->at;
    return c;
}

// Exactly `size` bytes: what the buffer holds, then straight from the source.
bool take(pnm_input* in, uint8_t* out, size_t size) {
    size_t from_buffer = std::min(size, in->size - in->at);
    memcpy(out, in->buffer + in->at, from_buffer);
    in->at += from_buffer;
    return read_exact(in->source, out + from_buffer, size - from_buffer);
}

// Skips white space and comments (from '#' to the end of the line).
void skip_space(pnm_input* in) {
    for (int c = peek(in); c >= 0; c = peek(in)) {
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') {
                next(in);
                c = peek(in);
            }
        } else if (is_space(c)) {
            next(in);
        } else {
            return;
        }
    }
}

// A decimal number after white space and comments; at most 2^32 - 1.
pnm_status read_number(pnm_input* in, uint64_t* value) {
    skip_space(in);
    int c = peek(in);
    if (c < 0) return pnm_truncated;
    if (c < '0' || c > '9') return pnm_damaged;
    uint64_t v = 0;
    for (; c >= '0' && c <= '9'; c = peek(in)) {
        v = v * 10 + unsigned(c - '0');
        if (v > UINT32_MAX) return pnm_damaged;
        next(in);
    }
    *value = v;
    return pnm_ok;
}

// After the signature: the header's fields, and the one white-space character that ends a raw
// one (plain samples are read as the header is).
pnm_status parse_header(pnm_input* in, unsigned kind, pnm_header* h) {
    h->kind = kind;
    uint64_t maxval = 1;
    pnm_status s = read_number(in, &h->width);
    if (s == pnm_ok) s = read_number(in, &h->height);
    if (s == pnm_ok && h->kind != 1 && h->kind != 4) s = read_number(in, &maxval);
    if (s != pnm_ok) return s;
    if (maxval == 0 || maxval > 65535) return pnm_damaged;
    h->maxval = unsigned(maxval);
    if (h->kind < 4) return pnm_ok;
    int c = next(in);
    if (c < 0) return pnm_truncated;
    return is_space(c) ? pnm_ok : pnm_damaged;
}

// The signature and the header, from the start of the source.
pnm_status read_header(pnm_input* in, pnm_header* h) {
    uint8_t start[3] = {uint8_t(next(in)), uint8_t(next(in)), 0};
    int third = peek(in);
    start[2] = uint8_t(third);
    if (!pnm_signature(start, third < 0 ? 2 : 3)) return pnm_damaged;
    return parse_header(in, unsigned(start[1] - '0'), h);
}

std::vector<uint8_t> scale_of(unsigned maxval) {
    std::vector<uint8_t> scale(size_t{maxval} + 1);
    for (unsigned v = 0; v <= maxval; ++v) scale[v] = uint8_t((v * 255u + maxval / 2) / maxval);
    return scale;
}

bool read_plain_row(pnm_input* in, const pnm_header& h, const uint8_t* scale, uint8_t* out,
                    std::string* error) {
    unsigned channels = h.kind == 3 ? 3 : 1;
    for (uint64_t x = 0; x < h.width; ++x, out += 3) {
        for (unsigned c = 0; c < channels; ++c) {
            uint64_t v = 0;
            if (h.kind == 1) {
                // Bits need no space between them.
                skip_space(in);
                int bit = next(in);
                if (bit < 0) {
                    *error = short_read(*in->source, truncated);
                    return false;
                }
                if (bit != '0' && bit != '1') {
                    *error = "the PNM picture's pixels are damaged";
                    return false;
                }
                v = bit == '1' ? 0 : 255;
            } else {
                pnm_status s = read_number(in, &v);
                if (s == pnm_ok && v > h.maxval) s = pnm_damaged;
                if (s != pnm_ok) {
                    *error = s == pnm_truncated ? short_read(*in->source, truncated)
                                                : "the PNM picture's pixels are damaged";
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

bool convert_raw_row(const pnm_header& h, const uint8_t* in, const uint8_t* scale, uint8_t* out,
                     std::string* error) {
    if (h.kind == 4) {
        // Rows are whole bytes, the first pixel in the top bit; 1 is black.
        for (uint64_t x = 0; x < h.width; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x / 8] >> (7 - x % 8) & 1 ? 0 : 255;
        return true;
    }
    if (h.kind == 6 && h.maxval == 255) {
        memcpy(out, in, size_t(h.width) * 3);
        return true;
    }
    // Locals, not the header's fields: the stores through `out` could alias those.
    const unsigned channels = h.kind == 6 ? 3 : 1, maxval = h.maxval;
    const uint64_t count = h.width;
    bool wide = maxval > 255;
    for (uint64_t i = 0; i < count; ++i, out += 3) {
        for (unsigned c = 0; c < channels; ++c) {
            unsigned v = wide ? unsigned(in[0]) << 8 | in[1] : in[0];
            in += wide ? 2 : 1;
            if (v > maxval) {
                *error = "the PNM picture has a sample above its maximum value";
                return false;
            }
            out[c] = scale[v];
        }
        if (channels == 1) out[1] = out[2] = out[0];
    }
    return true;
}

// A raw row's bytes.
uint64_t raw_row_bytes(const pnm_header& h) {
    if (h.kind == 4) return (h.width + 7) / 8;
    return h.width * (h.kind == 6 ? 3 : 1) * (h.maxval > 255 ? 2 : 1);
}

} // namespace

bool pnm_signature(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
           (size == 2 || is_space(data[2]) || data[2] == '#');
}

bool pnm_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height) {
    byte_source source = source_from_memory(data, size);
    auto in = std::make_unique<pnm_input>();
    in->source = &source;
    pnm_header h;
    if (read_header(in.get(), &h) != pnm_ok) return false;
    *width = unsigned(h.width);
    *height = unsigned(h.height);
    return true;
}

bool pnm_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                image_info* info, std::string* error) {
    auto in = std::make_unique<pnm_input>();
    in->source = source;
    pnm_header h;
    info->format = "PNM";
    uint8_t start[3] = {};
    size_t got = source_peek(source, start, sizeof start);
    if (!pnm_signature(start, got)) {
        *error = "not a PNM picture";
        return false;
    }
    pnm_status s = read_header(in.get(), &h);
    if (s != pnm_ok) {
        *error = s == pnm_truncated ? short_read(*source, truncated) : "the PNM header is damaged";
        return false;
    }
    info->width = unsigned(h.width);
    info->height = unsigned(h.height);
    if (!image_size_allowed(h.width, h.height, limits.max_pixels, error)) return false;
    // A row as stored and as RGB, the samples' scale, the buffer.
    info->memory = source->held + raw_row_bytes(h) + h.width * 3 + h.maxval + sizeof(pnm_input);
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    std::vector<uint8_t> scale = scale_of(h.maxval), stored(size_t(raw_row_bytes(h)));
    std::vector<uint8_t> rgb(size_t(h.width) * 3);
    if (sink.begin) sink.begin(unsigned(h.width), unsigned(h.height));
    for (uint64_t y = 0; y < h.height; ++y) {
        if (h.kind < 4) {
            if (!read_plain_row(in.get(), h, scale.data(), rgb.data(), error)) return false;
        } else {
            if (!take(in.get(), stored.data(), stored.size())) {
                *error = short_read(*source, truncated);
                return false;
            }
            if (!convert_raw_row(h, stored.data(), scale.data(), rgb.data(), error)) return false;
        }
        sink.row(rgb.data());
    }
    return true;
}

bool pnm_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return read_whole_picture(pnm_decode, data, size, max_pixels, out, error);
}
