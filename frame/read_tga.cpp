// TGA: colour-mapped, true-colour and grey pictures, uncompressed or RLE, from any corner.
#include "readers.h"

#include "read_common.h"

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
    *h = {data[0],
          data[1],
          data[2],
          read_le16(data + 3),
          read_le16(data + 5),
          data[7],
          read_le16(data + 12),
          read_le16(data + 14),
          data[16],
          data[17]};
    unsigned kind = h->type & 7;
    if (h->map_type > 1 || (h->type != kind && h->type != kind + 8) || kind < 1 || kind > 3)
        return false;
    // Interleaved rows (the top two descriptor bits) went with the hardware that used them.
    if (h->width == 0 || h->height == 0 || h->descriptor & 0xC0) return false;
    if (h->map_type == 1 && (h->map_length == 0 || !true_colour_bits(h->map_bits))) return false;
    if (kind == 1) return h->map_type == 1 && (h->bits == 8 || h->bits == 16);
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

struct tga_pixels {
    const tga_header& h;
    const std::vector<uint8_t>& map; // RGB
    bool alpha;
    rgb_image* image;
};

void store(const tga_pixels& t, const uint8_t* p, uint64_t i) {
    const tga_header& h = t.h;
    uint64_t x = i % h.width, y = i / h.width;
    if (h.descriptor & 0x10) x = h.width - 1 - x;
    if (!(h.descriptor & 0x20)) y = h.height - 1 - y;
    uint8_t* out = t.image->rgb.get() + (y * h.width + x) * 3;
    unsigned kind = h.type & 7;
    if (kind == 1) {
        // Indices outside the map are black.
        unsigned index = h.bits == 8 ? p[0] : read_le16(p);
        if (index < h.map_first || index - h.map_first >= h.map_length) return;
        const uint8_t* c = t.map.data() + size_t{index - h.map_first} * 3;
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
    } else if (kind == 2) {
        colour_of(p, h.bits, t.alpha, out);
    } else {
        out[0] = out[1] = out[2] = over_black(p[0], t.alpha && h.bits == 16 ? p[1] : 255);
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
    if (!picture_size_allowed(h.width, h.height, max_pixels, error)) return false;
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
    tga_pixels t{h, map, alpha, &image};
    if (!rle) {
        for (uint64_t i = 0; i < pixels; ++i) store(t, data + p + i * bytes, i);
    } else {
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
            if (size - p < (run ? 1 : count) * bytes) {
                *error = truncated;
                return false;
            }
            for (unsigned k = 0; k < count; ++k, ++i) store(t, data + p + (run ? 0 : k * bytes), i);
            p += (run ? 1 : count) * bytes;
        }
    }
    *out = std::move(image);
    return true;
}
