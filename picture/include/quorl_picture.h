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
 * Every function returns a status of quorl.h's enum quorl_status; nothing is printed, and no
 * state is kept between calls, so any thread may call at any time. On a machine of more than one
 * processor, a picture read from a file or its bytes is scaled and dithered on a helper thread of
 * the call's own, with every signal blocked, while the caller's thread decodes it; the helper has
 * ended when the call returns. On Windows the functions are imported from quorl_picture.dll
 * unless QUORL_PICTURE_STATIC is defined. */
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

/* The library's version, e.g. "0.3.0"; the header's is quorl.h's QUORL_VERSION_NUMBER. */
QUORL_PICTURE_API const char* quorl_picture_version(void);

#ifdef __cplusplus
}
#endif

#endif
