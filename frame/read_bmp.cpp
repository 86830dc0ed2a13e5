// BMP: Windows and OS/2 bitmaps of 1 to 32 bits, uncompressed, RLE or bit fields.
#include "readers.h"

#include "read_common.h"

#include <algorithm>

namespace {

enum { bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6 };

struct bmp_header {
    unsigned header_bytes = 0;
    uint64_t width = 0, height = 0;
    bool top_down = false;
    unsigned planes = 0, bits = 0;
    uint32_t compression = bi_rgb, colours_used = 0;
};

// One channel of a bit-field pixel: where it lies and its largest value.
struct bit_field {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint32_t max = 0;
};

struct bmp_layout {
    bmp_header header;
    bit_field fields[4]; // red, green, blue, alpha
    uint8_t palette[256][3] = {};
    size_t pixels_at = 0;
};

const char truncated[] = "the BMP picture is truncated";

bool known_header_size(unsigned bytes) {
    // OS/2 1.x and 2.x (short and full), Windows 3 and its extensions V2 to V5.
    return bytes == 12 || bytes == 16 || bytes == 40 || bytes == 52 || bytes == 56 || bytes == 64 ||
           bytes == 108 || bytes == 124;
}

// The fields of the file and info headers, without judging what they ask for.
bool parse_header(const uint8_t* data, size_t size, bmp_header* h) {
    if (!bmp_signature(data, size) || size < 18) return false;
    h->header_bytes = unsigned(read_le32(data + 14));
    if (!known_header_size(h->header_bytes) || size < 14 + size_t{h->header_bytes}) return false;
    const uint8_t* info = data + 14;
    if (h->header_bytes == 12) {
        h->width = read_le16(info + 4);
        h->height = read_le16(info + 6);
        h->planes = read_le16(info + 8);
        h->bits = read_le16(info + 10);
        return true;
    }
    int64_t width = int32_t(read_le32(info + 4)), height = int32_t(read_le32(info + 8));
    if (width < 0) return false;
    h->width = uint64_t(width);
    h->top_down = height < 0;
    h->height = uint64_t(height < 0 ? -height : height);
    h->planes = read_le16(info + 12);
    h->bits = read_le16(info + 14);
    if (h->header_bytes >= 20) h->compression = read_le32(info + 16);
    if (h->header_bytes >= 36) h->colours_used = read_le32(info + 32);
    return true;
}

bit_field field_of(uint32_t mask) {
    bit_field f;
    if (mask == 0) return f;
    f.mask = mask;
    f.shift = unsigned(__builtin_ctz(mask));
    f.max = mask >> f.shift;
    return f;
}

// A field's value scaled to 8 bits, rounded; `missing` for a channel without a mask.
unsigned field_value(const bit_field& f, uint32_t pixel, unsigned missing) {
    if (f.mask == 0) return missing;
    uint64_t v = (pixel & f.mask) >> f.shift;
    return unsigned((v * 255 + f.max / 2) / f.max);
}

bool judge_layout(const uint8_t* data, size_t size, bmp_layout* l, std::string* error) {
    const bmp_header& h = l->header;
    bool os2 = h.header_bytes == 12 || h.header_bytes == 16 || h.header_bytes == 64;
    if (h.planes != 1) {
        *error = "the BMP header is damaged (" + std::to_string(h.planes) + " planes)";
        return false;
    }
    unsigned bits = h.bits;
    bool bits_known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!bits_known || (h.header_bytes == 12 && (bits == 16 || bits == 32))) {
        *error = "BMP pictures of " + std::to_string(bits) + " bits a pixel are not read";
        return false;
    }
    uint32_t c = h.compression;
    bool fields = c == bi_bitfields || c == bi_alphabitfields;
    bool fits = c == bi_rgb || (c == bi_rle8 && bits == 8) || (c == bi_rle4 && bits == 4) ||
                (fields && (bits == 16 || bits == 32));
    // OS/2 2.x numbers Huffman and RLE24 where Windows has bit fields: neither is read.
    if (!fits || (os2 && fields)) {
        *error = "BMP compression " + std::to_string(c) + " at " + std::to_string(bits) +
                 " bits a pixel is not read";
        return false;
    }

    // Masks follow a Windows 3 header, and lie inside the later ones.
    size_t after = 14 + size_t{h.header_bytes};
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        unsigned count = h.header_bytes >= 56 || c == bi_alphabitfields ? 4 : 3;
        if (h.header_bytes == 40) after += 4 * count;
        if (h.header_bytes == 52) count = 3;
        if (size < 14 + 40 + 4 * count) {
            *error = truncated;
            return false;
        }
        for (unsigned i = 0; i < count; ++i) masks[i] = read_le32(data + 14 + 40 + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        // Without bit fields the fourth byte is padding, unless a later header names it alpha.
        if (h.header_bytes >= 56) masks[3] = read_le32(data + 14 + 52);
    }
    for (unsigned i = 0; i < 4; ++i) l->fields[i] = field_of(masks[i]);

    uint32_t offset = read_le32(data + 10);
    if (offset < after) {
        *error = "the BMP header is damaged (its pixels start inside it)";
        return false;
    }
    if (offset > size) {
        *error = truncated;
        return false;
    }
    l->pixels_at = offset;

    if (bits <= 8) {
        // As many entries as are declared, the bits can index, and fit before the pixels;
        // indices past them are black.
        size_t entry = h.header_bytes == 12 ? 3 : 4;
        uint64_t count = h.colours_used ? h.colours_used : 1u << bits;
        if (count > 1u << bits) count = 1u << bits;
        if (count > (offset - after) / entry) count = (offset - after) / entry;
        if (count == 0) {
            *error = "the BMP picture has no colour table";
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + after + i * entry;
            l->palette[i][0] = e[2], l->palette[i][1] = e[1], l->palette[i][2] = e[0];
        }
    }
    return true;
}

uint8_t* row_of(const bmp_layout& l, rgb_image* image, uint64_t file_row) {
    uint64_t y = l.header.top_down ? file_row : l.header.height - 1 - file_row;
    return image->rgb.get() + y * image->width * 3;
}

bool read_uncompressed(const uint8_t* data, size_t size, const bmp_layout& l, rgb_image* image,
                       std::string* error) {
    const bmp_header& h = l.header;
    unsigned bits = h.bits;
    // Rows are padded to 4 bytes; the last one's padding may be missing.
    uint64_t used = (h.width * bits + 7) / 8, stride = (h.width * bits + 31) / 32 * 4;
    if (size - l.pixels_at < stride * (h.height - 1) + used) {
        *error = truncated;
        return false;
    }
    const bit_field* f = l.fields;
    // A local: the stores through `out` could alias the header's field.
    const uint64_t width = h.width;
    for (uint64_t r = 0; r < h.height; ++r) {
        const uint8_t* in = data + l.pixels_at + r * stride;
        uint8_t* out = row_of(l, image, r);
        if (bits == 24) {
            for (const uint8_t* p = in; p < in + width * 3; p += 3, out += 3)
                out[0] = p[2], out[1] = p[1], out[2] = p[0];
            continue;
        }
        for (uint64_t x = 0; x < width; ++x, out += 3) {
            if (bits <= 8) {
                uint64_t bit = x * bits;
                unsigned index = in[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                out[0] = l.palette[index][0], out[1] = l.palette[index][1];
                out[2] = l.palette[index][2];
            } else {
                uint32_t v = bits == 16 ? read_le16(in + x * 2) : read_le32(in + x * 4);
                unsigned alpha = field_value(f[3], v, 255);
                for (unsigned c = 0; c < 3; ++c)
                    out[c] = over_black(field_value(f[c], v, 0), alpha);
            }
        }
    }
    return true;
}

// Runs of one index, absolute runs, end-of-line, delta and end-of-bitmap escapes.
bool read_rle(const uint8_t* data, size_t size, const bmp_layout& l, rgb_image* image,
              std::string* error) {
    const bmp_header& h = l.header;
    bool four = h.compression == bi_rle4;
    uint64_t x = 0, y = 0;
    size_t p = l.pixels_at;
    auto put = [&](unsigned index) {
        uint8_t* out = row_of(l, image, y) + x * 3;
        out[0] = l.palette[index][0], out[1] = l.palette[index][1], out[2] = l.palette[index][2];
        ++x;
    };
    auto overflows = [&](uint64_t count) {
        if (y < h.height && x + count <= h.width) return false;
        *error = "the BMP picture's RLE data runs past the end of a row";
        return true;
    };
    for (;;) {
        if (size - p < 2) {
            // Complete without its end-of-bitmap mark: every row ended.
            if (y >= h.height || (y == h.height - 1 && x == h.width)) return true;
            *error = truncated;
            return false;
        }
        unsigned count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (overflows(count)) return false;
            for (unsigned i = 0; i < count; ++i)
                put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            if (++y > h.height) {
                *error = "the BMP picture's RLE data runs past its last row";
                return false;
            }
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - p < 2) {
                *error = truncated;
                return false;
            }
            x += data[p], y += data[p + 1];
            p += 2;
            if (x > h.width || y > h.height) {
                *error = "the BMP picture's RLE data moves outside the picture";
                return false;
            }
        } else {
            size_t bytes = four ? (value + 1) / 2 : value;
            if (size - p < bytes) {
                *error = truncated;
                return false;
            }
            if (overflows(value)) return false;
            for (unsigned i = 0; i < value; ++i)
                put(four ? data[p + i / 2] >> (i % 2 ? 0 : 4) & 15 : data[p + i]);
            // Absolute runs are padded to 2 bytes.
            p += std::min(bytes + bytes % 2, size - p);
        }
    }
}

} // namespace

bool bmp_signature(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool bmp_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height) {
    bmp_header h;
    if (!parse_header(data, size, &h) || h.width > UINT32_MAX || h.height > UINT32_MAX)
        return false;
    *width = unsigned(h.width);
    *height = unsigned(h.height);
    return true;
}

bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    if (!bmp_signature(data, size)) {
        *error = "not a BMP picture";
        return false;
    }
    bmp_layout l;
    if (!parse_header(data, size, &l.header)) {
        if (size < 18 ||
            (known_header_size(read_le32(data + 14)) && size < 14 + size_t{read_le32(data + 14)}))
            *error = truncated;
        else
            *error = "the BMP header is damaged or of an unknown kind";
        return false;
    }
    if (!image_size_allowed(l.header.width, l.header.height, max_pixels, error) ||
        !judge_layout(data, size, &l, error))
        return false;
    rgb_image image;
    if (!picture_allocate(unsigned(l.header.width), unsigned(l.header.height), &image, error))
        return false;
    bool rle = l.header.compression == bi_rle8 || l.header.compression == bi_rle4;
    if (!(rle ? read_rle : read_uncompressed)(data, size, l, &image, error)) return false;
    *out = std::move(image);
    return true;
}
