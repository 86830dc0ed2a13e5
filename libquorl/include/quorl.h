/* libquorl: an 800x600 display board behind a CH341 USB bridge in MEM mode.
 *
 * The board holds one frame (960,000 bytes: 800 x 600 pixels of 5-6-5, low byte first) and a
 * one-byte control register that carries the display attribute. The bridge is reached through
 * its vendor library (CH341DLL.DLL or CH341DLLA64.DLL on Windows, libch341dll.so on Linux,
 * libch341dll.dylib on macOS), loaded when the first board is opened and released when the last
 * one closes (kept from the first quorl_wait_for_change on).
 *
 * Every function returns a status (enum quorl_status) unless it says otherwise; nothing is
 * printed. Calls into the bridge are serialised, so boards may be driven from different
 * threads; one board is driven by one call at a time (another gets QUORL_ERROR_BUSY), and
 * quorl_close may come from any thread (it stops and waits for the call in flight).
 * The calling convention is the platform's C default, callbacks included.
 *
 * On Windows the functions are imported from quorl.dll; a program that binds them some other
 * way (its own GetProcAddress, say) defines QUORL_STATIC before including this header and gets
 * plain declarations. */
#ifndef QUORL_H
#define QUORL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QUORL_BUILDING_DLL)
#define QUORL_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(QUORL_STATIC)
#define QUORL_API __declspec(dllimport)
#elif defined(__GNUC__) && defined(QUORL_BUILDING_DLL)
#define QUORL_API __attribute__((visibility("default")))
#else
#define QUORL_API
#endif

/* The version of this header, the library's at the time it was installed: compare
 * QUORL_VERSION_NUMBER with QUORL_MAKE_VERSION(0, 2, 0) to build on what a release added, and
 * quorl_version() for the library actually loaded. Minor and patch stay below 100. */
#define QUORL_VERSION_MAJOR 0
#define QUORL_VERSION_MINOR 4
#define QUORL_VERSION_PATCH 0
#define QUORL_MAKE_VERSION(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define QUORL_VERSION_NUMBER                                                                       \
    QUORL_MAKE_VERSION(QUORL_VERSION_MAJOR, QUORL_VERSION_MINOR, QUORL_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

#define QUORL_WIDTH 800
#define QUORL_HEIGHT 600
#define QUORL_FRAME_BYTES 960000
/* Board indexes run from 0 to QUORL_MAX_BOARDS - 1. */
#define QUORL_MAX_BOARDS 16

enum quorl_status {
    QUORL_OK = 0,
    QUORL_ERROR_NO_LIBRARY = -1, /* the bridge library is missing or lacks an entry */
    QUORL_ERROR_NO_DEVICE = -2,  /* the bridge cannot open that device index */
    QUORL_ERROR_IO = -3,         /* a write failed or moved fewer bytes than asked */
    QUORL_ERROR_INVALID = -4,    /* a NULL argument, an index over 15, a size of 0 or over a
                                    frame, an unknown attribute */
    QUORL_ERROR_NO_MEMORY = -5,
    QUORL_ERROR_CANCELLED = -6,   /* the progress callback asked to stop, or the board is being
                                     closed (quorl_close) */
    QUORL_ERROR_BUSY = -7,        /* that index is already open in this process, or the
                                     callback called in */
    QUORL_ERROR_CLEAR = -8,       /* the pulse that restarts the frame did not reach the board;
                                     nothing was sent */
    QUORL_ERROR_PICTURE = -9,     /* a picture that cannot be read, or one refused by the limits
                                     (quorl_picture.h) */
    QUORL_ERROR_UNSUPPORTED = -10 /* the bridge library cannot do that (quorl_wait_for_change
                                     with the vendor's DLL); added in 0.4.0 */
};

/* Display attributes: how the board shows its frame. The code is what the control register
 * carries in its bits 6 to 4. */
enum quorl_attribute {
    QUORL_ATTR_NO_CHANGE = 0,   /* the frame as it is */
    QUORL_ATTR_ONLY_R = 1,      /* only its red component */
    QUORL_ATTR_ONLY_G = 2,      /* only its green component */
    QUORL_ATTR_ONLY_B = 3,      /* only its blue component */
    QUORL_ATTR_RGB2GRAY = 4,    /* grey, by ITU-R BT.601 luma */
    QUORL_ATTR_REVERSE = 5,     /* every component inverted */
    QUORL_ATTR_NOT_DISPLAY = 6, /* black */

    /* The names from before the QUORL_ATTR_ prefix, so that existing programs still build. */
    QUORL_NO_CHANGE = QUORL_ATTR_NO_CHANGE,
    QUORL_ONLY_R = QUORL_ATTR_ONLY_R,
    QUORL_ONLY_G = QUORL_ATTR_ONLY_G,
    QUORL_ONLY_B = QUORL_ATTR_ONLY_B,
    QUORL_RGB2GRAY = QUORL_ATTR_RGB2GRAY,
    QUORL_REVERSE = QUORL_ATTR_REVERSE,
    QUORL_NOT_DISPLAY = QUORL_ATTR_NOT_DISPLAY
};

typedef struct quorl_board quorl_board;

/* Called after every block that reached the board, with `sent` bytes of `total` confirmed so
 * far, with no lock held, on the thread that called quorl_fill or quorl_write_frame. Nonzero
 * stops the frame before its next block. It may call in for other boards; for its own board
 * it gets QUORL_ERROR_BUSY (QUORL_ERROR_CANCELLED once the board is being closed), and it must
 * not close it. */
typedef int (*quorl_progress_fn)(size_t sent, size_t total, void* user);

/* Opens bridge device `index` (0 to 15) and gives its handle in *board. The bridge library is
 * loaded and bound, all entries or none, when no board is open yet; whether that worked is kept
 * for quorl_bridge_error, per thread. Where the bridge library has CH341SetTimeout (the
 * vendor's DLL waits for ever without it), each write to the board is given one second, after
 * which it fails (QUORL_ERROR_IO) rather than hang on a board that holds its bus. The register
 * shadow starts at 0; nothing is sent to the board. Errors: QUORL_ERROR_INVALID (NULL board,
 * index over 15), QUORL_ERROR_BUSY (that index is open already), QUORL_ERROR_NO_LIBRARY (see
 * quorl_bridge_error), QUORL_ERROR_NO_DEVICE, QUORL_ERROR_NO_MEMORY. *board is NULL on error. */
QUORL_API int quorl_open(unsigned index, quorl_board** board);

/* Closes the device and frees the handle; the bridge library is released with the last board
 * (unless quorl_wait_for_change keeps it). NULL is fine. It may come from any thread, also while
 * another thread's call on this board is in flight: that call stops after the block it is
 * sending and returns QUORL_ERROR_CANCELLED (a quorl_set_attribute finishes its one write),
 * quorl_close waits for it to return, then closes; a call that arrives in the meantime gets
 * QUORL_ERROR_CANCELLED. Once it returns the handle is gone, so close each handle once. Never
 * from the board's own progress callback: it would wait for the call it is part of, and returns
 * nothing to refuse with. */
QUORL_API void quorl_close(quorl_board* board);

/* The device's name as the bridge gives it at open; "" when it gives none, "" for NULL.
 * Never NULL; valid until the board is closed. */
QUORL_API const char* quorl_device_name(const quorl_board* board);

/* Writes attribute `attribute` (enum quorl_attribute) into the control register: one one-byte
 * write. The shadow keeps the new code even when the write fails (QUORL_ERROR_IO), as a later
 * frame's clear pulse sends the shadow whole. Unknown codes or a NULL board:
 * QUORL_ERROR_INVALID, nothing sent; also QUORL_ERROR_BUSY and QUORL_ERROR_CANCELLED. */
QUORL_API int quorl_set_attribute(quorl_board* board, int attribute);

/* Fills the whole frame with one colour, packed as quorl_pack_rgb packs it: the clear pulse
 * (two control writes, both always attempted; failure: QUORL_ERROR_CLEAR, nothing sent), then
 * 234 blocks of 4,096 bytes and one of 1,536. `sent` (may be NULL) gets the bytes the board
 * confirmed: a block that moved fully counts its size; a failed or short one counts the
 * bridge's count only when that is smaller than the block, else nothing. `progress` (may be
 * NULL) is called after each block; a stop it asks for after the last block is too late to
 * matter (QUORL_OK). Errors: QUORL_ERROR_IO, QUORL_ERROR_CANCELLED (asked by the callback, or by
 * a quorl_close from another thread), QUORL_ERROR_CLEAR, QUORL_ERROR_NO_MEMORY,
 * QUORL_ERROR_INVALID (NULL board), QUORL_ERROR_BUSY. */
QUORL_API int quorl_fill(quorl_board* board, uint8_t red, uint8_t green, uint8_t blue, size_t* sent,
                         quorl_progress_fn progress, void* user);

/* Sends `bytes` (1 to QUORL_FRAME_BYTES) of frame data from `data`, after the clear pulse, in
 * blocks of 4,096 and a last one of what is left. Fewer bytes than a frame are a prefix: the
 * board keeps the rest of its picture (its write address only ever restarts at 0). `sent`,
 * `progress` and the errors as for quorl_fill; NULL data or a size of 0 or over a frame:
 * QUORL_ERROR_INVALID, nothing sent. */
QUORL_API int quorl_write_frame(quorl_board* board, const void* data, size_t bytes, size_t* sent,
                                quorl_progress_fn progress, void* user);

/* Packs `pixels` RGB888 pixels (3 bytes each, red first) into 2 bytes each at `frame`, as
 * quorl_pack_rgb packs one. */
QUORL_API void quorl_pack_frame(const uint8_t* rgb, size_t pixels, void* frame);

/* The bytes of frame `after` that have to be sent (as a prefix, with quorl_write_frame) for a
 * board that holds frame `before` to hold `after`, both `bytes` long: 0 when they are equal,
 * else up to and including the last byte that differs, since the board's write address only
 * ever restarts at 0. NULL for either, with a size: 0. Added in 0.3.0. */
QUORL_API size_t quorl_changed_prefix(const void* before, const void* after, size_t bytes);

/* One 5-6-5 pixel: red bits 7-3, green 7-2, blue 7-3; the low bits dropped, never rounded.
 * Sent low byte first. */
QUORL_API uint16_t quorl_pack_rgb(uint8_t red, uint8_t green, uint8_t blue);

/* One line of English for a status, never NULL (an unknown one says so). */
QUORL_API const char* quorl_status_text(int status);

/* "NO_CHANGE" ... "NOT_DISPLAY" (the enum's names without QUORL_ATTR_) for codes 0 to 6; NULL
 * out of range. */
QUORL_API const char* quorl_attribute_name(int attribute);

/* The code of an attribute name, exact and case-sensitive as quorl --set takes it; -1 when
 * unknown or NULL. */
QUORL_API int quorl_attribute_code(const char* name);

/* Why this thread's last quorl_open failed to bind the bridge library (the library, or the
 * first entry missing from it); "" when it bound it, or when this thread has not tried yet. A
 * quorl_open turned away before binding (QUORL_ERROR_INVALID, QUORL_ERROR_BUSY,
 * QUORL_ERROR_NO_MEMORY) leaves it as it was. Each thread has its own, so it is safe from any
 * thread: another thread's quorl_open never changes it. Valid until this thread's next
 * quorl_open, and no longer than the thread. Never NULL. */
QUORL_API const char* quorl_bridge_error(void);

/* A board that opens: its index and its name, as quorl_device_name gives it. */
typedef struct quorl_board_info {
    unsigned index;
    char name[256]; /* cut at 255 bytes; "" when the bridge gives none */
} quorl_board_info;

/* Lists the boards there are now, quietly: each index, 0 to 15, is opened and closed again, and
 * the bridge is told not to explain on standard error the ones that do not open (the bridges
 * built here explain an open that fails; the vendor's DLL never does). A board this process has
 * open is listed as it is, untouched; one another program holds does not open, so is not
 * listed. Fills up to `capacity` entries of `boards` in index order and gives in *count how
 * many there are, which may be more (QUORL_MAX_BOARDS entries always suffice). Errors:
 * QUORL_ERROR_INVALID (NULL count, or NULL boards with a capacity), QUORL_ERROR_NO_LIBRARY (see
 * quorl_bridge_error; *count is 0). Added in 0.3.0. */
QUORL_API int quorl_list_boards(quorl_board_info* boards, size_t capacity, size_t* count);

/* Waits up to `timeout_ms` for a board to be plugged in or unplugged, where the bridge library
 * can tell (our libusb bridge through libusb's hotplug events, the simulated board through its
 * settings and state folders), so that a program that looks for boards calls quorl_list_boards
 * when this says so rather than every second. Gives 1 when a device arrived or left since the
 * last call returned, or may have: list the boards again; 0 when the time passed without one;
 * else a status: QUORL_ERROR_UNSUPPORTED when the bridge cannot tell (the vendor's DLL lacks
 * the entry; our bridge where libusb has no hotplug events): poll instead, with
 * quorl_list_boards; QUORL_ERROR_NO_LIBRARY (see quorl_bridge_error). The first call that the
 * bridge answers loads the library as quorl_open does and keeps it loaded from then on, open
 * boards or none, so that a change between two calls is not lost; it counts changes from its own
 * start, so call it once with 0 before the first listing. Nothing is sent to any board, and no lock
 * is held while it waits: other threads drive their boards meanwhile. Calls from several threads
 * wait one after another. A caller that must stop promptly waits in short slices (half a second,
 * say). Added in 0.4.0. */
QUORL_API int quorl_wait_for_change(unsigned timeout_ms);

/* The panel of the loaded library's board: its width and height in pixels and the bytes of its
 * frame, each into the place given (any may be NULL). The same as QUORL_WIDTH, QUORL_HEIGHT and
 * QUORL_FRAME_BYTES, for a client that binds the library at run time (through ctypes, say) and
 * has no header to read them from. Added in 0.4.0. */
QUORL_API void quorl_panel(unsigned* width, unsigned* height, size_t* frame_bytes);

/* The loaded library's version, e.g. "0.4.0": QUORL_VERSION_MAJOR, _MINOR and _PATCH of the
 * header it was built with, joined by dots. */
QUORL_API const char* quorl_version(void);

#ifdef __cplusplus
}
#endif

#endif
