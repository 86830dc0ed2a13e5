// Pictures in: a byte stream from a file, standard input or memory, read by the format's own
// library or reader and handed on as 8-bit RGB rows, top to bottom, alpha composited on black.
#ifndef QUORL_FRAME_IMAGE_H
#define QUORL_FRAME_IMAGE_H

#include "budget.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Pictures larger than this are refused before their pixels are decoded, as are those whose
// decoding would take more memory than the budget (budget.h).
constexpr unsigned image_max_side = 16384;
constexpr uint64_t image_max_pixels = uint64_t{64} << 20;
// No picture file is read past this.
constexpr uint64_t image_max_file_bytes = uint64_t{512} << 20;

// An 8-bit RGB picture, 3 bytes a pixel, row by row.
using pixel_ptr = std::unique_ptr<uint8_t, void (*)(void*)>;
struct rgb_image {
    unsigned width = 0, height = 0;
    pixel_ptr rgb{nullptr, nullptr};
};

// source.cpp: bytes from an open file or from memory. Reading a file beyond `limit` bytes
// in all fails, as a read error does.
struct byte_source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr; // when not from a file
    size_t size = 0, at = 0;
    uint8_t peeked[32]; // read from the file, not yet taken
    size_t peeked_size = 0, peeked_at = 0;
    uint64_t limit = 0, taken = 0;
    bool failed = false; // a read error or the limit, not the end of the data
    uint64_t held = 0;   // bytes of the picture's file held in memory, which the budget counts
};
// A picture file to read, "-" for standard input; null (and why) when it cannot be opened.
FILE* source_open(const std::string& path, std::string* error);
void source_close(FILE* file);
// A memory source holds its data: the budget counts all of it.
byte_source source_from_memory(const uint8_t* data, size_t size);
byte_source source_from_file(FILE* file, uint64_t limit);
// The first bytes, left to be read again; at most sizeof peeked.
size_t source_peek(byte_source* source, uint8_t* out, size_t size);
// Up to `size` bytes; fewer only at the end of the data or on failure.
size_t source_read(byte_source* source, uint8_t* out, size_t size);
// Why a source failed.
std::string source_failure(const byte_source& source);
// Everything left, when the format's library wants the file whole: at most max_bytes, else it
// fails saying so. A plain file's rest is taken in one allocation of its size.
bool source_read_rest(byte_source* source, uint64_t max_bytes, std::vector<uint8_t>* out,
                      std::string* error);

// What a picture's header says. `orientation` is the EXIF value, 1 to 8 (1: as stored).
struct image_info {
    const char* format = "";
    unsigned width = 0, height = 0;
    unsigned orientation = 1;
    unsigned scaled_width = 0, scaled_height = 0; // the size its rows came at
    // What decoding it takes, from its header alone: its file where held, the decoder's own
    // buffers and any canvas. The same whether only the header is read or the whole picture.
    uint64_t memory = 0;
};

// The limits a decoder works within.
struct image_limits {
    uint64_t max_pixels = image_max_pixels;
    uint64_t budget = budget_default;
};

// Where the rows go. `plan` sees the header and gives the least scale (0 to 1] that the rows
// may come at; a decoder that can shrink while decoding picks a scale at or above it, else 1.
// `begin` gets the size the rows come at; `row` gets each row, width x 3 bytes.
// A sink may also take rows of palette indices, which are a third of the bytes to move: a
// decoder whose every row is indices into one table (a GIF whose frame fills its screen) then
// hands the table to `palette` before `begin` (256 colours, each R, G, B, 0 in memory order),
// and each row's indices, width bytes, to `indexed_row` in place of its colours to `row`.
struct image_sink {
    std::function<double(const image_info& info)> plan;
    std::function<void(unsigned width, unsigned height)> begin;
    std::function<void(const uint8_t* rgb)> row;
    std::function<void(const uint32_t* colours)> palette;
    std::function<void(const uint8_t* indices)> indexed_row;
};

// Reads the picture through `sink`, refusing one over image_max_side a side or over
// max_pixels pixels, or one whose info.memory is over `budget`, before its pixels are decoded.
// `info` is filled as soon as it is known. With no sink.row, only the header is read, and the
// same refusals made. A failed allocation is an error, never an exception.
bool image_read(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error, uint64_t budget = budget_default);
// A whole picture in memory to RGB, as stored (orientation not applied). The budget counts the
// decoding, not the picture handed back.
bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error, uint64_t budget = budget_default);

// A read through image_read or one decoder, its rows collected into a whole picture; the
// picture is left as it was when the read fails.
using image_reading =
    std::function<bool(const image_sink& sink, image_info* info, std::string* error)>;
bool image_collect(const image_reading& read, rgb_image* out, std::string* error);

// A decoder: the same contract as image_read, the format already recognised.
using image_decoder = bool(byte_source* source, const image_limits& limits, const image_sink& sink,
                           image_info* info, std::string* error);
// One for each library's format. WebP is read whole: its source is a memory one.
image_decoder jpeg_decode, png_decode, gif_decode, webp_decode;

// image.cpp: the checks every decoder and reader makes before it decodes pixels: false, saying
// why, for a picture with no pixels or one beyond the limits; then, with info->memory set, for
// one whose decoding takes more than the budget.
bool image_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string* error);
bool image_memory_allowed(const image_info& info, uint64_t budget, std::string* error);
// One channel's value composited on black.
inline uint8_t over_black(unsigned value, unsigned alpha) {
    return uint8_t((value * alpha + 127) / 255);
}
// RGBA to RGB, alpha composited on black.
void rgba_to_rgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb);
// Palette indices to RGB, through a table as sink.palette gets it.
void palette_expand(const uint8_t* indices, size_t pixels, const uint32_t* colours, uint8_t* rgb);

// exif.cpp: the orientation a TIFF block (EXIF's own data) gives in its first directory, 1 to
// 8; 1 when it has none or cannot be read. A leading "Exif\0\0" is skipped.
unsigned exif_orientation(const uint8_t* data, size_t size);

#endif
