// BMP: Windows and OS/2 bitmaps of 1 to 32 bits, uncompressed, RLE or bit fields.
#include "readers.h"

#include "image_limits.h"
#include "pixels.h"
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

// What the info header asks for, before any more of the file is read.
bool judge_kind(const bmp_header& h, std::string* error) {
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
    return true;
}

// The masks, the palette and where the pixels start, read from the source up to the pixels.
// `head` holds the file and info headers, `head_bytes` of them.
bool read_layout(byte_source* source, uint8_t* head, bmp_layout* l, std::string* error) {
    const bmp_header& h = l->header;
    uint32_t c = h.compression;
    unsigned bits = h.bits;
    bool fields = c == bi_bitfields || c == bi_alphabitfields;
    // Masks follow a Windows 3 header, and lie inside the later ones.
    size_t after = 14 + size_t{h.header_bytes};
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        unsigned count = h.header_bytes >= 56 || c == bi_alphabitfields ? 4 : 3;
        if (h.header_bytes == 52) count = 3;
        if (h.header_bytes == 40) {
            if (!read_exact(source, head + after, 4 * count)) {
                *error = short_read(*source, truncated);
                return false;
            }
            after += 4 * count;
        }
        for (unsigned i = 0; i < count; ++i) masks[i] = read_le32(head + 14 + 40 + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        // Without bit fields the fourth byte is padding, unless a later header names it alpha.
        if (h.header_bytes >= 56) masks[3] = read_le32(head + 14 + 52);
    }
    for (unsigned i = 0; i < 4; ++i) l->fields[i] = field_of(masks[i]);

    uint32_t offset = read_le32(head + 10);
    if (offset < after) {
        *error = "the BMP header is damaged (its pixels start inside it)";
        return false;
    }
    l->pixels_at = offset;
    uint64_t gap = offset - after;
    if (bits <= 8) {
        // As many entries as are declared, the bits can index, and fit before the pixels;
        // indices past them are black.
        size_t entry = h.header_bytes == 12 ? 3 : 4;
        uint64_t count = h.colours_used ? h.colours_used : 1u << bits;
        if (count > 1u << bits) count = 1u << bits;
        if (count > gap / entry) count = gap / entry;
        if (count == 0) {
            *error = "the BMP picture has no colour table";
            return false;
        }
        uint8_t table[256 * 4];
        if (!read_exact(source, table, size_t(count) * entry)) {
            *error = short_read(*source, truncated);
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = table + i * entry;
            l->palette[i][0] = e[2], l->palette[i][1] = e[1], l->palette[i][2] = e[0];
        }
        gap -= count * entry;
    }
    if (!skip_exact(source, gap)) {
        *error = short_read(*source, truncated);
        return false;
    }
    return true;
}

// One stored row of an uncompressed picture as RGB.
void convert_row(const bmp_layout& l, const uint8_t* in, uint8_t* out) {
    const unsigned bits = l.header.bits;
    // A local: the stores through `out` could alias the header's field.
    const uint64_t width = l.header.width;
    const bit_field* f = l.fields;
    if (bits == 24) {
        for (const uint8_t* p = in; p < in + width * 3; p += 3, out += 3)
            out[0] = p[2], out[1] = p[1], out[2] = p[0];
        return;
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
            for (unsigned c = 0; c < 3; ++c) out[c] = over_black(field_value(f[c], v, 0), alpha);
        }
    }
}

// Rows are padded to 4 bytes; the last one's padding may be missing.
uint64_t row_used(const bmp_header& h) { return (h.width * h.bits + 7) / 8; }
uint64_t row_stride(const bmp_header& h) { return (h.width * h.bits + 31) / 32 * 4; }

// Uncompressed rows: top-down ones as they come; bottom-up ones held, read from the last.
bool read_uncompressed(byte_source* source, const bmp_layout& l, const image_sink& sink,
                       std::string* error) {
    const bmp_header& h = l.header;
    uint64_t used = row_used(h), stride = row_stride(h);
    std::vector<uint8_t> rgb(size_t(h.width) * 3), stored, held;
    const uint8_t* rows = nullptr;
    if (h.top_down) {
        stored.resize(size_t(stride));
    } else if (!hold_exact(source, size_t(stride * (h.height - 1) + used), &held, &rows)) {
        *error = short_read(*source, truncated);
        return false;
    }
    if (sink.begin) sink.begin(unsigned(h.width), unsigned(h.height));
    for (uint64_t y = 0; y < h.height; ++y) {
        const uint8_t* in = nullptr;
        if (h.top_down) {
            bool last = y + 1 == h.height;
            if (!read_exact(source, stored.data(), size_t(last ? used : stride))) {
                *error = short_read(*source, truncated);
                return false;
            }
            in = stored.data();
        } else {
            in = rows + (h.height - 1 - y) * stride;
        }
        convert_row(l, in, rgb.data());
        sink.row(rgb.data());
    }
    return true;
}

// Where a row's RLE codes start, and at which pixel; at == none for a row no code reaches.
struct rle_start {
    size_t at;
    uint64_t x;
};
constexpr size_t none = SIZE_MAX;
enum rle_stop { rle_next_row, rle_done, rle_failed };

// Runs of one index, absolute runs, end-of-line, delta and end-of-bitmap escapes, from *at at
// (*x, *y) while they stay on that row, its pixels into `row` when there is one (the caller's
// check pass has none). Stops at a move to another row, leaving *at, *x and *y where it begins.
rle_stop run_row(const uint8_t* data, size_t size, const bmp_layout& l, size_t* at, uint64_t* x,
                 uint64_t* y, uint8_t* row, std::string* error) {
    const bmp_header& h = l.header;
    bool four = h.compression == bi_rle4;
    size_t p = *at;
    auto put = [&](unsigned index) {
        if (row) {
            uint8_t* out = row + *x * 3;
            out[0] = l.palette[index][0], out[1] = l.palette[index][1];
            out[2] = l.palette[index][2];
        }
        ++*x;
    };
    auto overflows = [&](uint64_t count) {
        if (*y < h.height && *x + count <= h.width) return false;
        *error = "the BMP picture's RLE data runs past the end of a row";
        return true;
    };
    for (;;) {
        if (size - p < 2) {
            // Complete without its end-of-bitmap mark: every row ended.
            if (*y >= h.height || (*y == h.height - 1 && *x == h.width)) return rle_done;
            *error = truncated;
            return rle_failed;
        }
        unsigned count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (overflows(count)) return rle_failed;
            for (unsigned i = 0; i < count; ++i)
                put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            *x = 0;
            if (++*y > h.height) {
                *error = "the BMP picture's RLE data runs past its last row";
                return rle_failed;
            }
            *at = p;
            return rle_next_row;
        } else if (value == 1) {
            return rle_done;
        } else if (value == 2) {
            if (size - p < 2) {
                *error = truncated;
                return rle_failed;
            }
            unsigned dx = data[p], dy = data[p + 1];
            p += 2;
            *x += dx, *y += dy;
            if (*x > h.width || *y > h.height) {
                *error = "the BMP picture's RLE data moves outside the picture";
                return rle_failed;
            }
            if (dy > 0) {
                *at = p;
                return rle_next_row;
            }
        } else {
            size_t bytes = four ? (value + 1) / 2 : value;
            if (size - p < bytes) {
                *error = truncated;
                return rle_failed;
            }
            if (overflows(value)) return rle_failed;
            for (unsigned i = 0; i < value; ++i)
                put(four ? data[p + i / 2] >> (i % 2 ? 0 : 4) & 15 : data[p + i]);
            // Absolute runs are padded to 2 bytes.
            p += std::min(bytes + bytes % 2, size - p);
        }
    }
}

// RLE data held whole and checked to its end once, noting where each row's codes start; then
// each row decoded from there, top row first, whichever way the file stores them.
bool read_rle(byte_source* source, const bmp_layout& l, uint64_t max_bytes, const image_sink& sink,
              std::string* error) {
    const bmp_header& h = l.header;
    std::vector<uint8_t> held;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!hold_rest(source, max_bytes, &held, &data, &size, error)) return false;
    std::vector<rle_start> starts(size_t(h.height), rle_start{none, 0});
    size_t at = 0;
    uint64_t x = 0, y = 0;
    starts[0] = {0, 0};
    for (;;) {
        rle_stop stop = run_row(data, size, l, &at, &x, &y, nullptr, error);
        if (stop == rle_failed) return false;
        if (stop == rle_done) break;
        if (y < h.height) starts[size_t(y)] = {at, x};
    }
    std::vector<uint8_t> rgb(size_t(h.width) * 3);
    if (sink.begin) sink.begin(unsigned(h.width), unsigned(h.height));
    for (uint64_t row = 0; row < h.height; ++row) {
        // Whatever no code sets (skips, rows after the end) is black.
        std::fill(rgb.begin(), rgb.end(), 0);
        uint64_t file_row = h.top_down ? row : h.height - 1 - row;
        rle_start start = starts[size_t(file_row)];
        if (start.at != none) {
            at = start.at, x = start.x, y = file_row;
            run_row(data, size, l, &at, &x, &y, rgb.data(), error);
        }
        sink.row(rgb.data());
    }
    return true;
}

bool is_rle(const bmp_header& h) { return h.compression == bi_rle8 || h.compression == bi_rle4; }

// What reading the picture takes beyond its rows: the bottom-up pixels or the RLE data held,
// with the row index.
uint64_t memory_needed(const byte_source& source, const bmp_header& h) {
    uint64_t row = h.width * 3 + row_stride(h);
    if (is_rle(h)) return source.held + rest_cost(source) + h.height * sizeof(rle_start) + row;
    if (h.top_down) return source.held + row;
    uint64_t pixels = row_stride(h) * (h.height - 1) + row_used(h);
    return source.held + (source.file ? pixels : 0) + row;
}

} // namespace

bool bmp_signature(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool bmp_header_fits(const uint8_t* head, size_t head_bytes, uint64_t file_bytes) {
    bmp_header h;
    if (!parse_header(head, head_bytes, &h)) return false;
    uint32_t offset = read_le32(head + 10);
    unsigned bits = h.bits;
    bool depth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return offset >= 14 + h.header_bytes && offset <= file_bytes && h.planes == 1 && depth &&
           h.width > 0 && h.height > 0;
}

bool bmp_size(const uint8_t* data, size_t size, unsigned* width, unsigned* height) {
    bmp_header h;
    if (!parse_header(data, size, &h) || h.width > UINT32_MAX || h.height > UINT32_MAX)
        return false;
    *width = unsigned(h.width);
    *height = unsigned(h.height);
    return true;
}

bool bmp_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                image_info* info, std::string* error) {
    // The file header, then the info header, whose first field is its size.
    uint8_t head[14 + 124 + 16];
    size_t got = source_read(source, head, 18);
    info->format = "BMP";
    if (!bmp_signature(head, got)) {
        *error = "not a BMP picture";
        return false;
    }
    unsigned header_bytes = got < 18 ? 0 : unsigned(read_le32(head + 14));
    if (got == 18 && known_header_size(header_bytes))
        got += source_read(source, head + 18, 14 + header_bytes - 18);
    bmp_layout l;
    if (!parse_header(head, got, &l.header)) {
        if (source->failed)
            *error = source_failure(*source);
        else if (got < 18 || (known_header_size(header_bytes) && got < 14 + header_bytes))
            *error = truncated;
        else
            *error = "the BMP header is damaged or of an unknown kind";
        return false;
    }
    const bmp_header& h = l.header;
    info->width = unsigned(std::min<uint64_t>(h.width, UINT32_MAX));
    info->height = unsigned(std::min<uint64_t>(h.height, UINT32_MAX));
    if (!image_size_allowed(h.width, h.height, limits.max_pixels, error) || !judge_kind(h, error))
        return false;
    uint64_t rest = is_rle(h) ? rest_cost(*source) : 0;
    info->memory = memory_needed(*source, h);
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    if (!read_layout(source, head, &l, error)) return false;
    if (sink.plan) sink.plan(*info);
    // What the budget leaves for the RLE data, where its size could not be known.
    if (is_rle(h)) return read_rle(source, l, limits.budget - (info->memory - rest), sink, error);
    return read_uncompressed(source, l, sink, error);
}

bool bmp_read(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
              std::string* error) {
    return read_whole_picture(bmp_decode, data, size, max_pixels, out, error);
}
