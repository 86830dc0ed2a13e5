// TGA: colour-mapped, true-colour and grey pictures, uncompressed or RLE, from any corner.
#include "readers.h"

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

// Rows come bottom first unless the descriptor says top first.
uint8_t* row_of(rgb_image* image, unsigned descriptor, uint64_t file_row) {
    uint64_t y = descriptor & 0x20 ? file_row : image->height - 1 - file_row;
    return image->rgb.get() + y * image->width * 3;
}

// Rows stored right to left, turned once all are read.
void mirror(rgb_image* image) {
    size_t row = size_t{image->width} * 3;
    for (size_t y = 0; y < image->height; ++y) {
        uint8_t* left = image->rgb.get() + y * row;
        for (size_t a = 0, b = row - 3; a < b; a += 3, b -= 3)
            for (unsigned c = 0; c < 3; ++c) std::swap(left[a + c], left[b + c]);
    }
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

bool tga_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    tga_header h;
    if (!parse_header(data, size, &h)) {
        *error = size < 18 ? truncated : "not a TGA picture, or one of a kind not read";
        return false;
    }
    if (!image_size_allowed(h.width, h.height, max_pixels, error)) return false;
    bool alpha = (h.descriptor & 15) != 0;
    size_t p = 18 + size_t{h.id_bytes};
    std::vector<uint8_t> map;
    if (h.map_type == 1) {
        size_t entry = (h.map_bits + 7) / 8, bytes = size_t{h.map_length} * entry;
        if (size < p || size - p < bytes) {
            *error = truncated;
            return false;
        }
        map.resize(size_t{h.map_length} * 3);
        for (size_t i = 0; i < h.map_length; ++i)
            colour_of(data + p + i * entry, h.map_bits, alpha, map.data() + i * 3);
        p += bytes;
    }
    uint64_t pixels = uint64_t{h.width} * h.height, bytes = (h.bits + 7) / 8;
    bool rle = h.type > 8;
    // The fewest bytes the pixels can take, before the picture is allocated: RLE packets
    // hold at most 128 pixels, each with its header byte and one pixel value.
    uint64_t least = rle ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
    if (size < p || size - p < least) {
        *error = truncated;
        return false;
    }
    rgb_image image;
    if (!picture_allocate(h.width, h.height, &image, error)) return false;
    const tga_format f{h.type & 7, h.bits, alpha, h.map_first, h.map_length, map.data()};
    if (!rle) {
        for (uint64_t y = 0; y < h.height; ++y) {
            const uint8_t* in = data + p + y * h.width * bytes;
            uint8_t* row = row_of(&image, h.descriptor, y);
            if (f.kind == 2 && (f.bits == 24 || (f.bits == 32 && !f.alpha))) {
                for (uint64_t x = 0; x < h.width; ++x, in += bytes, row += 3)
                    row[0] = in[2], row[1] = in[1], row[2] = in[0];
                continue;
            }
            for (uint64_t x = 0; x < h.width; ++x) decode(f, in + x * bytes, row + x * 3);
        }
    } else {
        // Packets may run on from one row into the next.
        uint64_t x = 0, y = 0;
        uint8_t* row = row_of(&image, h.descriptor, 0);
        for (uint64_t i = 0; i < pixels;) {
            if (p >= size) {
                *error = truncated;
                return false;
            }
            unsigned packet = data[p++], count = (packet & 127) + 1;
            bool run = packet & 128;
            if (count > pixels - i) {
                *error = "the TGA picture's RLE data runs past the end of the picture";
                return false;
            }
            size_t stored = (run ? 1 : count) * bytes;
            if (size - p < stored) {
                *error = truncated;
                return false;
            }
            uint8_t colour[3];
            for (unsigned k = 0; k < count; ++k) {
                if (k == 0 || !run) {
                    colour[0] = colour[1] = colour[2] = 0;
                    decode(f, data + p + k * bytes, colour);
                }
                memcpy(row + x * 3, colour, 3);
                if (++x == h.width && ++y < h.height) {
                    x = 0;
                    row = row_of(&image, h.descriptor, y);
                }
            }
            i += count;
            p += stored;
        }
    }
    if (h.descriptor & 0x10) mirror(&image);
    *out = std::move(image);
    return true;
}
