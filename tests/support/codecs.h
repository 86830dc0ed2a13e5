// Pictures made by each format's own library, and the pixels that library gives back, for
// checking quorl-frame's decoding against the library it uses.
#ifndef QUORL_FRAME_TEST_CODECS_H
#define QUORL_FRAME_TEST_CODECS_H

#include "images.h"

#include <stdint.h>

#include <string>
#include <vector>

// A TIFF block (EXIF's data) holding only an orientation tag, little- or big-endian.
std::vector<uint8_t> exif_block(unsigned orientation, bool big_endian = false);

struct jpeg_options {
    int quality = 90;
    bool progressive = false, arithmetic = false;
    bool cmyk = false, adobe = true; // CMYK from picture.pixels as C, M, Y, K; Adobe's marker
    std::vector<uint8_t> exif;       // a TIFF block, written as APP1
    int scans = 0;                   // above 0: one scan per coefficient and component
    int last_coefficient = 63;       // with scans: the last coefficient given a scan
    bool full_chroma = false;        // colour sampled as finely as brightness (4:4:4)
};
// picture.channels 1 or 3 (4 with cmyk).
std::vector<uint8_t> jpeg_file(const test_picture& picture, const jpeg_options& options);
// Decoded by libjpeg at M/8, as RGB (grey repeated; CMYK as the library gives it, 4 bytes).
std::vector<uint8_t> jpeg_pixels(const std::vector<uint8_t>& file, unsigned* width,
                                 unsigned* height, unsigned scale_num = 8, bool cmyk = false);

struct png_options {
    int bit_depth = 8;
    int colour_type = 2; // PNG's own numbers: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    bool transparent = false; // a tRNS chunk: palette entry 1, or the first pixel's colour
    std::vector<uint8_t> exif;
};
// Samples from picture.pixels (which must have the colour type's channels; palette: indices),
// widened to 16 bits by repeating the byte where bit_depth is 16, cut to the top bits below 8.
std::vector<uint8_t> png_file(const test_picture& picture, const png_options& options,
                              const std::vector<uint8_t>& palette = {});
// The PNG with `count` more chunks of `type` after its header, or (type "IDAT") its image data
// split into chunks of at most `data.size()` bytes each (count unused).
std::vector<uint8_t> png_with_chunks(const std::vector<uint8_t>& png, const char* type,
                                     const std::vector<uint8_t>& data, unsigned count);
// Decoded by libspng as 8-bit RGBA with transparency applied.
std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& file, unsigned* width, unsigned* height);

// RGBA pixels (channels 4) or RGB (3); lossless or at a quality; with EXIF in a VP8X container.
std::vector<uint8_t> webp_file(const test_picture& picture, bool lossless,
                               const std::vector<uint8_t>& exif = {});
// Two frames, the first `first`, the second another picture.
std::vector<uint8_t> webp_animation(const test_picture& first, const test_picture& second);
// Frames of one size, RGBA (channels 4), each shown for its duration in milliseconds.
std::vector<uint8_t> webp_timed_animation(const std::vector<test_picture>& frames,
                                          const std::vector<int>& durations);
// An animation of one frame, the still WebP `frame` at (x, y) (even) on a larger canvas.
std::vector<uint8_t> webp_inset_frame(const std::vector<uint8_t>& frame, unsigned x, unsigned y,
                                      unsigned canvas_width, unsigned canvas_height);
std::vector<uint8_t> webp_rgba(const std::vector<uint8_t>& file, unsigned* width, unsigned* height);

struct gif_options {
    int transparent = -1;
    bool interlaced = false, trailer = true;
    unsigned left = 0, top = 0, screen_width = 0, screen_height = 0; // 0: the frame's size
};
// picture.pixels as indices (channels 1) into `palette` (RGB, a power of two entries).
std::vector<uint8_t> gif_file(const test_picture& indices, const std::vector<uint8_t>& palette,
                              const gif_options& options);
// An animated GIF's frame: indices (channels 1) into the screen's palette, where it lies, its
// delay, its disposal (giflib's DISPOSE_ numbers) and its transparent index (-1: none).
struct gif_frame {
    test_picture indices;
    unsigned left = 0, top = 0, delay_cs = 0;
    int disposal = 0, transparent = -1;
};
std::vector<uint8_t> gif_animation(unsigned width, unsigned height,
                                   const std::vector<uint8_t>& palette,
                                   const std::vector<gif_frame>& frames);
// The first frame as giflib's DGifSlurp reads it, as RGB on black (transparent: black).
std::vector<uint8_t> gif_rgb(const std::vector<uint8_t>& file, unsigned* width, unsigned* height);
// A GIF in memory opened for giflib to read (null on failure, `error` its code); the reader
// keeps the place and outlives what it opens.
struct gif_memory {
    const std::vector<uint8_t>* file;
    size_t at;
};
struct GifFileType* gif_open(gif_memory* reader, int* error);

// A picture of each layout the libraries decode differently, made by them from varied pictures of
// the seed (GIF: of 64 colours; animated WebP: a second frame of seed + 1), named: baseline and
// progressive JPEG, PNG and interlaced PNG, GIF and interlaced GIF, lossless WebP, lossy WebP
// with and without alpha, animated WebP.
struct named_picture {
    const char* name;
    std::vector<uint8_t> file;
};
std::vector<named_picture> library_pictures(unsigned width, unsigned height, unsigned seed);

// Small files whose pictures claim 16384x4096 pixels, each of a kind that once cost hundreds of
// megabytes to read or refuse: for the benchmark's hostile set and the memory budget's tests.
struct hostile_picture {
    const char* name; // a file name
    const char* what;
    std::vector<uint8_t> file;
};
std::vector<hostile_picture> hostile_pictures();

// RGBA composited on black, as quorl-frame does.
std::vector<uint8_t> on_black(const std::vector<uint8_t>& rgba);

#endif
