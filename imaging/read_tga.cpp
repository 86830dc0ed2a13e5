// TGA: colour-mapped, true-colour and grey pictures, uncompressed or RLE, from any corner.
#include "readers.h"

#include "image_limits.h"
#include "pixels.h"
#include "read_common.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

struct tga_header {
    unsigned id_bytes, map_type, type, map_first, map_length, map_bits;
    unsigned width, height, bits, descriptor;
};

const char truncated[] = "the TGA picture is truncated";

bool true_colour_bits(unsigned bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool parse_header(const uint8_t* data, size_t size, tga_header* h) {
    if (size < 18) return false;
    h->id_bytes = data[0], h->map_type = data[1], h->type = data[2];
    h->map_first = read_le16(data + 3), h->map_length = read_le16(data + 5), h->map_bits = data[7];
    h->width = read_le16(data + 12), h->height = read_le16(data + 14);
    h->bits = data[16], h->descriptor = data[17];
    unsigned kind = h->type & 7;
    if (h->map_type > 1 || (h->type != kind && h->type != kind + 8) || kind < 1 || kind > 3)
        return false;
    // Interleaved rows (the top two descriptor bits) went with the hardware that used them.
    if (h->width == 0 || h->height == 0 || h->descriptor & 0xC0) return false;
    if (h->map_type == 1 && h->map_length > 0 && !true_colour_bits(h->map_bits)) return false;
    if (kind == 1) return h->map_type == 1 && h->map_length > 0 && (h->bits == 8 || h->bits == 16);
    if (kind == 2) return true_colour_bits(h->bits);
    return h->bits == 8 || h->bits == 16;
}

// One stored colour as RGB on black. The alpha in 16 and 32 bits counts only when the
// descriptor says the picture has alpha bits: many files leave them zero otherwise.
void colour_of(const uint8_t* p, unsigned bits, bool alpha, uint8_t* out) {
    if (bits == 15 || bits == 16) {
        unsigned v = read_le16(p), a = alpha && bits == 16 && !(v & 0x8000) ? 0 : 255;
        for (unsigned c = 0; c < 3; ++c)
            out[c] = over_black(((v >> (10 - 5 * c) & 31) * 255 + 15) / 31, a);
        return;
    }
    unsigned a = alpha && bits == 32 ? p[3] : 255;
    for (unsigned c = 0; c < 3; ++c) out[c] = over_black(p[2 - c], a);
}

// How one stored pixel becomes RGB; plain values, so that the loops keep them in registers.
struct tga_format {
    unsigned kind, bits;
    bool alpha;
    unsigned map_first, map_length;
    const uint8_t* map; // RGB
};

void decode(const tga_format& f, const uint8_t* p, uint8_t* out) {
    if (f.kind == 1) {
        // Indices outside the map are black.
        unsigned index = f.bits == 8 ? p[0] : read_le16(p);
        if (index < f.map_first || index - f.map_first >= f.map_length) return;
        const uint8_t* c = f.map + size_t{index - f.map_first} * 3;
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
    } else if (f.kind == 2) {
        colour_of(p, f.bits, f.alpha, out);
    } else {
        out[0] = out[1] = out[2] = over_black(p[0], f.alpha && f.bits == 16 ? p[1] : 255);
    }
}

// Rows stored right to left are turned as they are handed on.
void mirror_row(uint8_t* row, size_t width) {
    for (size_t a = 0, b = width * 3 - 3; a < b; a += 3, b -= 3)
        for (unsigned c = 0; c < 3; ++c) std::swap(row[a + c], row[b + c]);
}

// One stored row of an uncompressed picture as RGB.
void convert_row(const tga_format& f, const uint8_t* in, uint64_t width, uint8_t* row) {
    unsigned bytes = (f.bits + 7) / 8;
    if (f.kind == 2 && (f.bits == 24 || (f.bits == 32 && !f.alpha))) {
        for (uint64_t x = 0; x < width; ++x, in += bytes, row += 3)
            row[0] = in[2], row[1] = in[1], row[2] = in[0];
        return;
    }
    for (uint64_t x = 0; x < width; ++x) decode(f, in + x * bytes, row + x * 3);
}

// Where RLE decoding stands: within a packet of `left` more pixels, one colour for a run.
struct rle_state {
    size_t at = 0; // in the held data, for a row's start
    unsigned left = 0;
    bool run = false;
    uint8_t colour[3] = {};
};

// The next `width` pixels of RLE data into `row` (null: checked, not kept). Packets may run on
// from one row into the next; `pixels_left` in the picture bounds them.
bool rle_row(byte_source* source, const tga_format& f, uint64_t width, uint64_t pixels_left,
             rle_state* st, uint8_t* row, std::string* error) {
    unsigned bytes = (f.bits + 7) / 8;
    // One stored pixel read and decoded into `colour`, black where the map has no entry.
    auto next_colour = [&](uint8_t* colour) {
        uint8_t stored[4];
        if (!read_exact(source, stored, bytes)) {
            *error = short_read(*source, truncated);
            return false;
        }
        colour[0] = colour[1] = colour[2] = 0;
        decode(f, stored, colour);
        return true;
    };
    for (uint64_t x = 0; x < width; ++x) {
        if (st->left == 0) {
            uint8_t packet = 0;
            if (!read_exact(source, &packet, 1)) {
                *error = short_read(*source, truncated);
                return false;
            }
            st->left = (packet & 127u) + 1;
            st->run = packet & 128;
            if (st->left > pixels_left - x) {
                *error = "the TGA picture's RLE data runs past the end of the picture";
                return false;
            }
            if (st->run && !next_colour(st->colour)) return false;
        }
        if (!st->run && !next_colour(st->colour)) return false;
        --st->left;
        if (row) memcpy(row + x * 3, st->colour, 3);
    }
    return true;
}

// RLE rows: top-down ones as they come; bottom-up ones from the data held whole, checked once
// to its end noting where each row starts, then read from the last.
bool read_rle(byte_source* source, const tga_format& f, const tga_header& h, uint64_t max_bytes,
              const image_sink& sink, std::string* error) {
    uint64_t pixels = uint64_t{h.width} * h.height;
    std::vector<uint8_t> rgb(size_t{h.width} * 3), held;
    rle_state st;
    if (h.descriptor & 0x20) {
        if (sink.begin) sink.begin(h.width, h.height);
        for (uint64_t y = 0; y < h.height; ++y) {
            if (!rle_row(source, f, h.width, pixels - y * h.width, &st, rgb.data(), error))
                return false;
            if (h.descriptor & 0x10) mirror_row(rgb.data(), h.width);
            sink.row(rgb.data());
        }
        return true;
    }
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!hold_rest(source, max_bytes, &held, &data, &size, error)) return false;
    byte_source rest = source_from_memory(data, size);
    std::vector<rle_state> starts(h.height);
    for (uint64_t y = 0; y < h.height; ++y) {
        st.at = rest.at;
        starts[y] = st;
        if (!rle_row(&rest, f, h.width, pixels - y * h.width, &st, nullptr, error)) return false;
    }
    if (sink.begin) sink.begin(h.width, h.height);
    for (uint64_t y = h.height; y-- > 0;) {
        st = starts[y];
        rest.at = rest.taken = st.at;
        rle_row(&rest, f, h.width, pixels - y * h.width, &st, rgb.data(), error);
        if (h.descriptor & 0x10) mirror_row(rgb.data(), h.width);
        sink.row(rgb.data());
    }
    return true;
}

// Uncompressed rows: top-down ones as they come; bottom-up ones held, read from the last.
bool read_uncompressed(byte_source* source, const tga_format& f, const tga_header& h,
                       const image_sink& sink, std::string* error) {
    size_t stride = size_t{h.width} * ((h.bits + 7) / 8);
    std::vector<uint8_t> rgb(size_t{h.width} * 3), stored, held;
    const uint8_t* rows = nullptr;
    bool top_down = h.descriptor & 0x20;
    if (top_down)
        stored.resize(stride);
    else if (!hold_exact(source, stride * h.height, &held, &rows)) {
        *error = short_read(*source, truncated);
        return false;
    }
    if (sink.begin) sink.begin(h.width, h.height);
    for (size_t y = 0; y < h.height; ++y) {
        const uint8_t* in = stored.data();
        if (!top_down) {
            in = rows + (h.height - 1 - y) * stride;
        } else if (!read_exact(source, stored.data(), stride)) {
            *error = short_read(*source, truncated);
            return false;
        }
        convert_row(f, in, h.width, rgb.data());
        if (h.descriptor & 0x10) mirror_row(rgb.data(), h.width);
        sink.row(rgb.data());
    }
    return true;
}

// What reading the picture takes beyond its rows: the colour map, the bottom-up pixels held, or
// the RLE data held with its row index.
uint64_t memory_needed(const byte_source& source, const tga_header& h) {
    uint64_t row = uint64_t{h.width} * 3 * 2 + size_t{h.map_length} * 3;
    bool top_down = h.descriptor & 0x20;
    if (top_down) return source.held + row;
    if (h.type > 8) return source.held + rest_cost(source) + h.height * sizeof(rle_state) + row;
    uint64_t pixels = uint64_t{h.width} * h.height * ((h.bits + 7) / 8);
    return source.held + (source.file ? pixels : 0) + row;
}

} // namespace

bool tga_header_plausible(const uint8_t* data, size_t size) {
    tga_header h;
    return parse_header(data, size, &h);
}

bool tga_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height) {
    tga_header h;
    if (!parse_header(data, size, &h)) return false;
    *width = h.width;
    *height = h.height;
    return true;
}

bool tga_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                image_info* info, std::string* error) {
    uint8_t head[18];
    size_t got = source_read(source, head, sizeof head);
    tga_header h;
    info->format = "TGA";
    if (!parse_header(head, got, &h)) {
        *error = got < 18 ? short_read(*source, truncated)
                          : "not a TGA picture, or one of a kind not read";
        return false;
    }
    info->width = h.width;
    info->height = h.height;
    if (!image_size_allowed(h.width, h.height, limits.max_pixels, error)) return false;
    uint64_t rest = h.type > 8 && !(h.descriptor & 0x20) ? rest_cost(*source) : 0;
    info->memory = memory_needed(*source, h);
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    bool alpha = (h.descriptor & 15) != 0;
    std::vector<uint8_t> map;
    if (!skip_exact(source, h.id_bytes)) {
        *error = short_read(*source, truncated);
        return false;
    }
    if (h.map_type == 1) {
        size_t entry = (h.map_bits + 7) / 8;
        std::vector<uint8_t> stored(size_t{h.map_length} * entry);
        if (!read_exact(source, stored.data(), stored.size())) {
            *error = short_read(*source, truncated);
            return false;
        }
        map.resize(size_t{h.map_length} * 3);
        for (size_t i = 0; i < h.map_length; ++i)
            colour_of(stored.data() + i * entry, h.map_bits, alpha, map.data() + i * 3);
    }
    if (sink.plan) sink.plan(*info);
    const tga_format f{h.type & 7, h.bits, alpha, h.map_first, h.map_length, map.data()};
    if (h.type > 8)
        return read_rle(source, f, h, limits.budget - (info->memory - rest), sink, error);
    return read_uncompressed(source, f, h, sink, error);
}

bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return read_whole_picture(tga_decode, data, size, max_pixels, out, error);
}
