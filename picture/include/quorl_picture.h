/* quorl_picture: pictures into board frames, as quorl-frame encode and quorl-show make them.
 *
 * A companion of libquorl (libquorl_picture.so.0, quorl_picture.dll), so that libquorl itself
 * needs no picture decoder. Two ways in: a picture file's bytes (JPEG, PNG, GIF, WebP, BMP, TGA,
 * PNM), read by the same decoders, with the same EXIF orientation and the same memory budget as
 * quorl-frame; or pixels already decoded, RGB or RGBA rows with a stride. Both are turned,
 * fitted to the panel, scaled, dithered to 5-6-5 and packed into a frame of QUORL_FRAME_BYTES
 * for quorl_write_frame. The same picture and options give the same frame, byte for byte, as
 * `quorl-frame encode` and quorl-show.
 *
 * Every function returns a status of quorl.h's enum quorl_status (but the name calls and those
 * that say otherwise); nothing is printed, and no state is kept between calls but in an
 * animation, which one thread at a time uses, so any thread may call at any time. On a machine of
 * more than one processor, a picture read from a file or its bytes is scaled and dithered on a
 * helper thread of the call's own, with every signal blocked, while the caller's thread decodes it;
 * the helper has ended when the call returns. On Windows the functions are imported from
 * quorl_picture.dll unless QUORL_PICTURE_STATIC is defined. */
#ifndef QUORL_PICTURE_H
#define QUORL_PICTURE_H

#include <quorl.h>

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QUORL_PICTURE_BUILDING_DLL)
#define QUORL_PICTURE_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(QUORL_PICTURE_STATIC)
#define QUORL_PICTURE_API __declspec(dllimport)
#elif defined(__GNUC__) && defined(QUORL_PICTURE_BUILDING_DLL)
#define QUORL_PICTURE_API __attribute__((visibility("default")))
#else
#define QUORL_PICTURE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How the picture meets the panel's 800x600. */
enum quorl_fit {
    QUORL_FIT_CONTAIN = 0, /* whole, centred, the rest black (the default) */
    QUORL_FIT_COVER = 1,   /* the panel filled, the overflow cut off evenly */
    QUORL_FIT_STRETCH = 2  /* scaled to 800x600, its proportions lost */
};

enum quorl_dither {
    QUORL_DITHER_NONE = 0, /* each colour's low bits dropped */
    QUORL_DITHER_FS = 1    /* Floyd-Steinberg error diffusion (the default) */
};

/* The layouts of decoded pixels: bytes a pixel, red first. RGBA is composited on black, as an
 * alpha channel in a picture file is. */
enum quorl_pixels { QUORL_PIXELS_RGB = 3, QUORL_PIXELS_RGBA = 4 };

typedef struct quorl_encode_options {
    int fit;              /* enum quorl_fit */
    unsigned rotate;      /* clockwise, in degrees: 0, 90, 180 or 270; after the orientation */
    int dither;           /* enum quorl_dither */
    int orient;           /* nonzero: the picture's EXIF orientation applied first */
    uint64_t max_memory;  /* what decoding one picture file may take in all, in bytes, 1 MiB to
                             1 TiB; 0 is quorl-frame's default, 256 MiB */
    unsigned orientation; /* decoded pixels only: the EXIF orientation they are stored in, 1 to
                             8 (0 is 1, as stored), as a PIL image's EXIF says; a picture file's
                             own is read from the file */
} quorl_encode_options;

/* quorl-frame encode's defaults: contain, no turn, Floyd-Steinberg, orientation applied, the
 * default budget, pixels as stored. Start from these, then change what differs. The struct stays
 * as it is for the whole ABI generation (a program built against it passes one of this size): a
 * later option comes with a call of its own, or with the next generation. NULL is ignored. */
QUORL_PICTURE_API void quorl_encode_defaults(quorl_encode_options* options);

/* A picture file's bytes (`size` bytes at `data`) into a frame of QUORL_FRAME_BYTES at `frame`.
 * NULL options are the defaults; the bytes count against the memory budget, as a picture file
 * read whole does. Errors: QUORL_ERROR_INVALID (NULL data or frame, a size of 0, an option out of
 * range, an error buffer given with an error_size of 0), QUORL_ERROR_PICTURE (not a picture of a
 * format read here, damaged, or over the limits: over 16384 pixels a side, 64 Mi pixels or the
 * memory budget), QUORL_ERROR_NO_MEMORY. On error, `error` (may be NULL; `error_size` bytes, at
 * least 1 when given) gets one line of English, NUL-terminated, cut to fit on a whole UTF-8
 * character, any control character in it shown as '?', and the frame is untouched; on success it
 * gets "". */
QUORL_PICTURE_API int quorl_encode_picture(const void* data, size_t size,
                                           const quorl_encode_options* options, void* frame,
                                           char* error, size_t error_size);

/* The same for a picture file named `path` (UTF-8 on Windows; "-" is a file of that name, never
 * standard input), read no further than 512 MiB; one that cannot be opened or read is
 * QUORL_ERROR_PICTURE, the error naming it and saying why. */
QUORL_PICTURE_API int quorl_encode_file(const char* path, const quorl_encode_options* options,
                                        void* frame, char* error, size_t error_size);

/* Decoded pixels into a frame: `height` rows of `width` pixels, each row `stride` bytes after
 * the one before (at least width x layout; the bytes between rows are not read), `layout` an
 * enum quorl_pixels. With `orient` set, they are turned upright as `orientation` says, mirrored
 * and turned exactly as a picture file of that EXIF orientation is; `max_memory` is not used
 * (though it is checked), as nothing is decoded. A picture's pixels decoded as quorl decodes
 * them (a PIL image or a numpy array of a PNG's) give the frame quorl_encode_picture gives for
 * that picture. Errors: QUORL_ERROR_INVALID (NULL pixels or frame, a width or height of 0 or over
 * 16384, more than 64 Mi pixels, a stride too small, an unknown layout, an option out of range),
 * QUORL_ERROR_NO_MEMORY; `error` as above. */
QUORL_PICTURE_API int quorl_encode_pixels(const void* pixels, unsigned width, unsigned height,
                                          size_t stride, int layout,
                                          const quorl_encode_options* options, void* frame,
                                          char* error, size_t error_size);

/* The format of the picture file held whole in `size` bytes at `data`: "JPEG", "PNG", "GIF",
 * "WebP", "BMP", "TGA" or "PNM", by a signature whose header holds together (TGA, which has
 * none, by a header that reads, in a file not QUORL_FRAME_BYTES long), as quorl-frame info,
 * quorl-show and quorl-serve tell a picture from a raw frame (none of the 65,536 flat colours'
 * frames passes for a picture); NULL when it is none of them. A picture is named whatever its
 * size, one over the limits or damaged past its header too: quorl_encode_picture then says why
 * no frame is made of it. A file of QUORL_FRAME_BYTES named none is a raw frame. Static
 * strings. */
QUORL_PICTURE_API const char* quorl_picture_format(const void* data, size_t size);

/* ---- Added in 0.4.0 ---------------------------------------------------------------------- */

/* The names options and sources take, one table each here, so that every client offers the
 * same ones. Each *_name gives the name of a value, or NULL past the last (call it with 0, 1,
 * 2... to list them); each *_code the value of a name, exact and case-sensitive, or -1 when it
 * is unknown or NULL, as quorl.h's quorl_attribute_name and quorl_attribute_code do. */
QUORL_PICTURE_API const char* quorl_fit_name(int fit); /* "contain", "cover", "stretch" */
QUORL_PICTURE_API int quorl_fit_code(const char* name);
QUORL_PICTURE_API const char* quorl_dither_name(int dither); /* "none", "fs" */
QUORL_PICTURE_API int quorl_dither_code(const char* name);
/* The test patterns, each telling a fault of the link or the packing at a glance: "bars",
 * "grey", "ramps", "grid". */
QUORL_PICTURE_API const char* quorl_pattern_name(int pattern);
QUORL_PICTURE_API int quorl_pattern_code(const char* name);
/* The picture formats read here, as quorl_picture_format and quorl_file_info name them: "JPEG",
 * "PNG", "GIF", "WebP", "BMP", "TGA", "PNM". */
QUORL_PICTURE_API const char* quorl_format_name(int format);
/* The turns the options' rotate takes, clockwise in degrees: 0, 90, 180 and 270 for `turn` 0 to
 * 3; -1 past the last. */
QUORL_PICTURE_API int quorl_rotation(int turn);
/* quorl_picture_format for a file not read whole: its first `size` bytes at `data` (4096 are
 * enough) of a file of `file_size` bytes, or of a stream when `file_size` is 0 (its length not
 * known: taken as the longest picture file read, QUORL_PICTURE_FILE_MOST). A header that holds
 * together as far as these bytes go counts; the decoder judges the rest. */
QUORL_PICTURE_API const char* quorl_picture_format_start(const void* data, size_t size,
                                                         uint64_t file_size);
/* The named colours (none of them a pattern's name), with their exact values into `rgb` (may be
 * NULL). */
QUORL_PICTURE_API const char* quorl_colour_name(int colour, uint8_t rgb[3]);

/* A colour as a user writes it: "R,G,B" (three numbers 0 to 255), "#RRGGBB", "#RGB" (each digit
 * doubled, as CSS does) in either case, or a name quorl_colour_name lists. QUORL_OK with the
 * colour in `rgb`; QUORL_ERROR_INVALID (NULL, or text that is none of them), `rgb` untouched. */
QUORL_PICTURE_API int quorl_colour_parse(const char* text, uint8_t rgb[3]);

/* Frames made here rather than from a picture, into `frame_size` bytes at `frame`, which must be
 * QUORL_FRAME_BYTES: a test pattern by its code, a solid colour (its low bits dropped, as
 * quorl_fill sends it), as quorl-frame pattern makes them. Errors: QUORL_ERROR_INVALID (a NULL
 * frame or colour, another size, an unknown pattern), the frame untouched. */
QUORL_PICTURE_API int quorl_pattern_frame(int pattern, void* frame, size_t frame_size);
QUORL_PICTURE_API int quorl_colour_frame(const uint8_t rgb[3], void* frame, size_t frame_size);

/* Options that can grow. `size` is sizeof(quorl_picture_options) as the caller's header has it,
 * set by quorl_picture_options_init: a later release adds fields at the end only, each making
 * the struct longer, and a caller built against this header, passing this size, gets their
 * defaults. The fields are quorl_encode_options' fields, with the same ranges and defaults. */
typedef struct quorl_picture_options {
    size_t size;
    int fit;              /* enum quorl_fit */
    unsigned rotate;      /* clockwise, in degrees: 0, 90, 180 or 270; after the orientation */
    int dither;           /* enum quorl_dither */
    int orient;           /* nonzero: the picture's EXIF orientation applied first */
    uint64_t max_memory;  /* what decoding one picture may take in all; 0: 256 MiB */
    unsigned orientation; /* decoded pixels only: their EXIF orientation, 0 or 1 to 8 */
} quorl_picture_options;

/* The defaults into `options`, its size field set to `size` (pass sizeof *options). NULL, or a
 * size smaller than the first release's struct, is ignored. A larger size (a caller built
 * against a later release's header) gets the fields this library knows set, the rest zeroed,
 * and its size kept, so that the calls refuse it rather than leave its fields unread. */
QUORL_PICTURE_API void quorl_picture_options_init(quorl_picture_options* options, size_t size);

/* quorl_encode_picture, quorl_encode_file and quorl_encode_pixels with growable options (NULL:
 * the defaults; a size field that is not one this library knows: QUORL_ERROR_INVALID) and the
 * frame's length, which must be QUORL_FRAME_BYTES. The same frames, the same errors. */
QUORL_PICTURE_API int quorl_picture_encode(const void* data, size_t size,
                                           const quorl_picture_options* options, void* frame,
                                           size_t frame_size, char* error, size_t error_size);
QUORL_PICTURE_API int quorl_picture_encode_file(const char* path,
                                                const quorl_picture_options* options, void* frame,
                                                size_t frame_size, char* error, size_t error_size);
QUORL_PICTURE_API int quorl_picture_encode_pixels(const void* pixels, unsigned width,
                                                  unsigned height, size_t stride, int layout,
                                                  const quorl_picture_options* options, void* frame,
                                                  size_t frame_size, char* error,
                                                  size_t error_size);

/* What a file is, from its header, as every reader, quorl-frame info, quorl-show and
 * quorl-serve tell it. Like the options, it can grow: `size` is set by the caller to
 * sizeof(quorl_file_info) before the call. */
typedef struct quorl_file_info {
    size_t size;
    const char* format;     /* "JPEG" ... "PNM" as quorl_picture_format names it; NULL for a raw
                               frame or neither */
    int raw_frame;          /* nonzero: QUORL_FRAME_BYTES that no picture's signature claims */
    unsigned width, height; /* a picture's, as stored (before its orientation); 0 otherwise */
    int animated;           /* nonzero: a GIF or WebP of two frames or more */
    unsigned frames;        /* an animation's frame count; 1 for a still picture; 0 otherwise */
    unsigned orientation;   /* the EXIF orientation its file gives, 1 to 8 (1: none given) */
} quorl_file_info;

/* Tells the file held whole in `size` bytes at `data`, or named `path` (as quorl_encode_file
 * opens one), into `info`. QUORL_OK for a picture whose header reads and that is within the
 * limits and `options`' budget (NULL: the defaults), and for a raw frame. A picture over the
 * limits or past the budget, or whose header does not read, is QUORL_ERROR_PICTURE, with
 * `info` filled as far as it was read (its format at least) and `error` saying why, as
 * quorl_picture_encode (quorl_picture_encode_file for a path) would; a file that is neither is
 * QUORL_ERROR_PICTURE, format NULL and raw_frame 0, "neither a raw frame nor a picture".
 * A GIF or WebP is also opened as quorl_animation_open opens it, to count its frames: one that
 * cannot be played within the budget is refused in that call's words, animated set and frames
 * 0 (quorl_picture_encode may still make a frame of its first frame). Of a file named, only the
 * header is read, and a GIF or WebP whole, as quorl_animation_open_path holds it; a FIFO or a
 * pipe is read whole and told as bytes held in memory are. QUORL_ERROR_INVALID: NULL data, path
 * or info, a size of 0, an info size this library does not know. `error` as above. */
QUORL_PICTURE_API int quorl_file_inspect(const void* data, size_t size,
                                         const quorl_picture_options* options,
                                         quorl_file_info* info, char* error, size_t error_size);
QUORL_PICTURE_API int quorl_file_inspect_path(const char* path,
                                              const quorl_picture_options* options,
                                              quorl_file_info* info, char* error,
                                              size_t error_size);

/* A picture played frame by frame: an animated GIF's or WebP's frames composited as the format
 * says, each made into a frame with the options, with how long it is shown; a still picture is
 * one frame, shown for 0 ms. Only the canvas and the decoder's state are kept, never earlier
 * frames. One animation is used by one thread at a time; different ones by any. */
typedef struct quorl_animation quorl_animation;

/* Opens the picture held in `size` bytes at `data` (copied: the caller may free them), or
 * named `path`, into *animation (NULL on error). An animation's file is held whole while it
 * plays, the budget counting the file, the decoder's state and the canvases (a file named is
 * read no further than the budget or 512 MiB), as quorl-show plays it; a still picture's one
 * frame is made now, as quorl_picture_encode or quorl_picture_encode_file makes it. Errors
 * (QUORL_ERROR_INVALID for a NULL animation too) as those calls', `error` as above. */
QUORL_PICTURE_API int quorl_animation_open(const void* data, size_t size,
                                           const quorl_picture_options* options,
                                           quorl_animation** animation, char* error,
                                           size_t error_size);
QUORL_PICTURE_API int quorl_animation_open_path(const char* path,
                                                const quorl_picture_options* options,
                                                quorl_animation** animation, char* error,
                                                size_t error_size);
/* The next frame into `frame` (`frame_size` QUORL_FRAME_BYTES) and in *delay_ms (may be NULL)
 * how long it is shown: the file's delay, but one of 10 ms or less as 100 ms, as browsers show
 * them. 1 when a frame was made; 0 at the end, the frame untouched (quorl_animation_rewind
 * starts over); else a status, the frame untouched (QUORL_ERROR_PICTURE for a frame that does
 * not decode, `error` saying why; QUORL_ERROR_INVALID; QUORL_ERROR_NO_MEMORY). A still picture
 * gives its frame, shown for 0 ms, then the end. */
QUORL_PICTURE_API int quorl_animation_next(quorl_animation* animation, void* frame,
                                           size_t frame_size, unsigned* delay_ms, char* error,
                                           size_t error_size);
QUORL_PICTURE_API int quorl_animation_rewind(quorl_animation* animation, char* error,
                                             size_t error_size);
/* Its frame count: 1 for a still picture; 0 for NULL. */
QUORL_PICTURE_API unsigned quorl_animation_frames(const quorl_animation* animation);
/* NULL is ignored. */
QUORL_PICTURE_API void quorl_animation_close(quorl_animation* animation);

/* What the board shows for `frame` (`frame_size` QUORL_FRAME_BYTES) under control register
 * attribute `attribute` (quorl.h's enum, 0 to 6), as a PNG file's bytes: *png (free it with
 * quorl_picture_free) and *png_size; the same bytes as the simulated board's screen.png and
 * quorl-serve's screen of that frame. Errors: QUORL_ERROR_INVALID (a NULL argument, another
 * frame size, an unknown attribute), QUORL_ERROR_NO_MEMORY; *png is then NULL and *png_size 0. */
QUORL_PICTURE_API int quorl_frame_png(const void* frame, size_t frame_size, int attribute,
                                      void** png, size_t* png_size);
/* The memory budget's bounds and default, in bytes (quorl_picture_options' max_memory). */
#define QUORL_MEMORY_LEAST ((uint64_t)1 << 20)
#define QUORL_MEMORY_MOST ((uint64_t)1 << 40)
#define QUORL_MEMORY_DEFAULT ((uint64_t)256 << 20)
/* No picture file is read past this many bytes. */
#define QUORL_PICTURE_FILE_MOST ((uint64_t)512 << 20)

/* A budget as quorl-frame's and quorl-show's --max-memory take it: a number of bytes, or of K,
 * M, G or T (powers of 1024, any case, "iB" or "B" after them allowed: 512M, 2GiB, 1536k), from
 * QUORL_MEMORY_LEAST to QUORL_MEMORY_MOST. QUORL_OK with it in *bytes; QUORL_ERROR_INVALID
 * (NULL, or text that is not one), *bytes untouched. */
QUORL_PICTURE_API int quorl_memory_parse(const char* text, uint64_t* bytes);
/* `bytes` as that option takes it, in the largest unit that holds it whole ("256M", "1536K"),
 * NUL-terminated into `text_size` bytes at `text` (cut to fit; nothing when text_size is 0).
 * Gives the text's length without the NUL, as snprintf does: 21 bytes always suffice. */
QUORL_PICTURE_API size_t quorl_memory_text(uint64_t bytes, char* text, size_t text_size);

/* Frees what this library allocated for the caller; NULL is ignored. */
QUORL_PICTURE_API void quorl_picture_free(void* memory);

/* The library's version, e.g. "0.4.0"; the header's is quorl.h's QUORL_VERSION_NUMBER. */
QUORL_PICTURE_API const char* quorl_picture_version(void);

#ifdef __cplusplus
}
#endif

#endif
