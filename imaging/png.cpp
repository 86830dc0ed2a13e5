// PNG through libspng: limits set before a byte is read, only the chunks it needs let through
// to it, every chunk's CRC checked, and the rows streamed one at a time. An interlaced picture's
// passes fill its even rows first, then bring every odd row in order: only the even rows are held,
// each handed on beside its odd one.
#include "decoder.h"
#include "exif.h"
#include "image_limits.h"
#include "pixels.h"
#include "rgb_image.h"
#include "source.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <spng.h>

// No ancillary chunk that reaches the library larger than this, nor all it keeps more: of those
// with no fixed size only EXIF reaches it, and one larger is passed over, its orientation lost.
// EXIF's own data (a JPEG's APP1) is at most 64 KiB.
constexpr size_t png_chunk_limit = size_t{256} << 10;

// What libspng (and zlib within it) has taken, counted against what the budget leaves it: its
// allocator's backstop. The library's allocator functions take no context of their own, so the
// count being made is the thread's; each block notes the count it belongs to.
struct png_memory {
    uint64_t used = 0, limit = 0;
};
static thread_local png_memory* counting = nullptr;
struct alignas(16) block_head {
    png_memory* memory;
    size_t size;
};

static void* take(png_memory* memory, void* block, size_t size) {
    if (!block) return nullptr;
    auto* head = static_cast<block_head*>(block);
    head->memory = memory;
    head->size = size;
    memory->used += size;
    return head + 1;
}

static bool fits(const png_memory* memory, size_t size) {
    return memory && size <= SIZE_MAX - sizeof(block_head) && size <= memory->limit &&
           memory->used <= memory->limit - size;
}

static void* png_malloc(size_t size) {
    if (!fits(counting, size)) return nullptr;
    return take(counting, malloc(sizeof(block_head) + size), size);
}

static void* png_calloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    if (!fits(counting, count * size)) return nullptr;
    return take(counting, calloc(1, sizeof(block_head) + count * size), count * size);
}

static void png_free(void* block) {
    if (!block) return;
    block_head* head = static_cast<block_head*>(block) - 1;
    head->memory->used -= head->size;
    free(head);
}

static void* png_realloc(void* block, size_t size) {
    if (!block) return png_malloc(size);
    block_head* head = static_cast<block_head*>(block) - 1;
    png_memory* memory = head->memory;
    size_t old = head->size;
    memory->used -= old;
    if (!fits(memory, size)) {
        memory->used += old;
        return nullptr;
    }
    void* moved = realloc(head, sizeof(block_head) + size);
    if (!moved) {
        memory->used += old;
        return nullptr;
    }
    return take(memory, moved, size);
}

// The stream as libspng reads it, without the chunks nothing here uses that can be of any size:
// text (libspng 0.7.3 refuses a picture past 1,000 of them, a count its option cannot raise: it
// takes only lower values), colour profiles and suggested palettes (which it would decompress or
// keep), calibration and scale strings, and an EXIF chunk over the limit. Each is still checked
// against its CRC as it is passed over.
struct png_stream {
    byte_source* source = nullptr;
    uint64_t signature_left = 8, chunk_left = 0; // of what is passed on: a chunk's data and CRC
    unsigned chunks = 0;                         // chunk headers read
    uint8_t header[8] = {};                      // a chunk's header, passed on from header_at
    size_t header_at = sizeof header;
    bool corrupt = false; // a passed-over chunk's CRC did not match
};

static uint32_t read_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

static uint32_t crc_update(uint32_t crc, const uint8_t* data, size_t size) {
    static const struct crc_table {
        uint32_t entry[256];
        crc_table() {
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entry[n] = c;
            }
        }
    } table;
    for (size_t i = 0; i < size; ++i) crc = table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static bool passed_over(const uint8_t* type, uint32_t length) {
    for (const char* unused : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "pCAL", "sCAL"})
        if (memcmp(type, unused, 4) == 0) return true;
    return memcmp(type, "eXIf", 4) == 0 && length > png_chunk_limit;
}

// Passes over a chunk's data and CRC, which must match.
static bool pass_over(png_stream* s, uint32_t length) {
    uint32_t crc = crc_update(0xFFFFFFFF, s->header + 4, 4);
    uint8_t block[1 << 14];
    while (length > 0) {
        size_t step = std::min<size_t>(length, sizeof block);
        if (source_read(s->source, block, step) != step) return false;
        crc = crc_update(crc, block, step);
        length -= uint32_t(step);
    }
    uint8_t stored[4];
    if (source_read(s->source, stored, 4) != 4) return false;
    s->corrupt = ~crc != read_be32(stored);
    return !s->corrupt;
}

static int read_from(spng_ctx*, void* user, void* destination, size_t length) {
    auto* s = static_cast<png_stream*>(user);
    auto* out = static_cast<uint8_t*>(destination);
    while (length > 0) {
        size_t got = 0;
        if (s->header_at < sizeof s->header) {
            got = std::min(length, sizeof s->header - s->header_at);
            memcpy(out, s->header + s->header_at, got);
            s->header_at += got;
        } else if (s->signature_left > 0 || s->chunk_left > 0) {
            uint64_t& left = s->signature_left > 0 ? s->signature_left : s->chunk_left;
            size_t want = size_t(std::min<uint64_t>(length, left));
            got = source_read(s->source, out, want);
            left -= got;
            if (got < want) break;
        } else {
            // A chunk's header: after the first, one not needed is passed over, any other on.
            if (source_read(s->source, s->header, sizeof s->header) != sizeof s->header) break;
            uint32_t chunk = read_be32(s->header);
            if (s->chunks++ > 0 && passed_over(s->header + 4, chunk) && chunk <= 0x7FFFFFFF) {
                if (!pass_over(s, chunk)) break;
                continue;
            }
            s->header_at = 0;
            s->chunk_left = uint64_t{chunk} + 4;
            continue;
        }
        out += got;
        length -= got;
    }
    if (length == 0) return 0;
    return s->source->failed || s->corrupt ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

static bool failed(int status, const char* doing, std::string* error) {
    if (status == 0) return false;
    const char* why = status == SPNG_IO_EOF ? "it ends too soon"
                      : status == SPNG_EMEM ? "not enough memory within the memory budget"
                                            : spng_strerror(status);
    *error = std::string("the PNG cannot be ") + doing + ": " + why;
    return true;
}

// The rest of the image data and the chunks after it, to the end marker: a file cut short
// there, or a CRC that does not match, fails as it would anywhere else.
static bool to_the_end(spng_ctx* ctx, std::string* error) {
    return !failed(spng_decode_chunks(ctx), "read to its end", error);
}

// Our part of the picture's memory: the rows, as decoded and as RGB, and for an interlaced
// picture its even rows.
static uint64_t our_memory(const spng_ihdr& header) {
    uint64_t width = header.width, rows = width * 4 + width * 3;
    if (header.interlace_method == SPNG_INTERLACE_NONE) return rows;
    return rows + width * 3 * ((uint64_t{header.height} + 1) / 2);
}

// The library's part: two scanlines as stored (up to 8 bytes a pixel), a row in the output
// format, zlib's state and window, the context, and the chunks it keeps.
static uint64_t library_memory(const spng_ihdr& header) {
    return (uint64_t{header.width} * 8 + 1) * 2 + uint64_t{header.width} * 8 +
           (uint64_t{128} << 10) + png_chunk_limit;
}

// Adam7's passes: where each starts across and how far it steps.
static const unsigned pass_left[7] = {0, 4, 0, 2, 0, 1, 0}, pass_step[7] = {8, 8, 4, 4, 2, 2, 1};

static bool decode_rows(spng_ctx* ctx, const spng_ihdr& header, bool alpha, const image_sink& sink,
                        std::string* error) {
    size_t width = header.width, row_bytes = width * (alpha ? 4 : 3);
    std::vector<uint8_t> row(row_bytes), rgb(width * 3);
    bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    pixel_ptr even(nullptr, free);
    if (interlaced) {
        even.reset(static_cast<uint8_t*>(malloc(width * 3 * ((size_t{header.height} + 1) / 2))));
        if (!even) {
            *error = "not enough memory for the PNG's even rows";
            return false;
        }
    }
    auto even_row = [&](size_t y) { return even.get() + y / 2 * width * 3; };
    auto as_rgb = [&](const uint8_t* in) {
        if (!alpha) return in;
        rgba_to_rgb(in, width, rgb.data());
        return static_cast<const uint8_t*>(rgb.data());
    };
    uint32_t handed = 0; // rows handed on
    int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    if (failed(
            spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE),
            "decoded", error))
        return false;
    if (sink.begin) sink.begin(header.width, header.height);
    for (int status = 0; status != SPNG_EOI;) {
        spng_row_info at{};
        spng_get_row_info(ctx, &at);
        status = spng_decode_row(ctx, row.data(), row.size());
        // The last row comes with the end of the image data.
        if (status != SPNG_EOI && failed(status, "decoded", error)) return false;
        if (!interlaced) {
            sink.row(as_rgb(row.data()));
            ++handed;
        } else if (at.pass < 6) {
            uint8_t* out = even_row(at.row_num);
            for (size_t x = pass_left[at.pass]; x < width; x += pass_step[at.pass]) {
                const uint8_t* p = &row[x * (alpha ? 4 : 3)];
                for (int c = 0; c < 3; ++c) out[3 * x + c] = alpha ? over_black(p[c], p[3]) : p[c];
            }
        } else {
            // An odd row, whole: the even row above it is whole too by now.
            for (; handed < at.row_num; ++handed) sink.row(even_row(handed));
            sink.row(as_rgb(row.data()));
            ++handed;
        }
    }
    for (; handed < header.height; ++handed) sink.row(even_row(handed));
    return true;
}

static bool read_png(byte_source* source, png_stream* stream, const image_limits& limits,
                     const image_sink& sink, image_info* info, std::string* error) {
    png_memory memory;
    memory.limit = limits.budget > source->held ? limits.budget - source->held : 0;
    struct counting_scope {
        png_memory* before;
        explicit counting_scope(png_memory* m) : before(counting) { counting = m; }
        ~counting_scope() { counting = before; }
    } scope(&memory);
    spng_alloc allocator{png_malloc, png_realloc, png_calloc, png_free};
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new2(&allocator, 0),
                                                           spng_ctx_free);
    spng_ctx* ctx = context.get();
    if (!ctx) {
        *error = "not enough memory for the PNG decoder";
        return false;
    }
    spng_set_image_limits(ctx, image_max_side, image_max_side);
    spng_set_chunk_limits(ctx, png_chunk_limit, png_chunk_limit);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_png_stream(ctx, read_from, stream);
    // The size in the header, for a clear message when the library's limits refuse it.
    uint8_t start[24] = {};
    source_peek(source, start, sizeof start);
    spng_ihdr header{};
    int status = spng_get_ihdr(ctx, &header);
    if (status == SPNG_EUSER_WIDTH || status == SPNG_EUSER_HEIGHT) {
        auto at = [&](int i) {
            return unsigned(start[i]) << 24 | start[i + 1] << 16 | start[i + 2] << 8 | start[i + 3];
        };
        // Told as any picture's that is over the limits: its format and size read.
        info->format = "PNG";
        info->width = at(16);
        info->height = at(20);
        if (!image_size_allowed(info->width, info->height, limits.max_pixels, error)) return false;
    }
    if (failed(status, "read", error)) {
        if (source->failed) *error = source_failure(*source);
        return false;
    }
    info->format = "PNG";
    info->width = header.width;
    info->height = header.height;
    info->memory = source->held + our_memory(header) + library_memory(header);
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) == 0)
        info->orientation =
            exif_orientation(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
    if (!image_size_allowed(info->width, info->height, limits.max_pixels, error) ||
        !image_memory_allowed(*info, limits.budget, error))
        return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    memory.limit -= std::min(memory.limit, our_memory(header));
    // Without alpha or a transparent colour the library gives RGB itself.
    spng_trns trns{};
    bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                 header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                 spng_get_trns(ctx, &trns) == 0;
    return decode_rows(ctx, header, alpha, sink, error) && to_the_end(ctx, error);
}

bool png_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                image_info* info, std::string* error) {
    png_stream stream;
    stream.source = source;
    if (read_png(source, &stream, limits, sink, info, error)) return true;
    if (stream.corrupt)
        *error = std::string("the PNG cannot be read: the CRC of a chunk ") +
                 std::string(reinterpret_cast<const char*>(stream.header + 4), 4) +
                 " does not match";
    return false;
}
