// Pictures into frames: a picture file's bytes, a picture file, or decoded pixels, through the
// core's decoding, fit and dither (image_encode, frame_start and frame_push), as quorl-frame
// encode makes them. The calls of 0.3 are the growable ones with their options copied.
#include "library.h"

#include "image_info.h"
#include "image_limits.h"
#include "pixels.h"
#include "source.h"

#include <memory>

extern "C" {

// Each of the three main calls refuses bad arguments with QUORL_ERROR_INVALID first, then hands
// into_frame a lambda that does the decoding and dithering. The lambda draws into the buffer it is
// passed as `made`, not into `frame`, and returns false with its reason when the picture fails.
// The three older calls at the end convert their options and go through the same checks and work.
int quorl_picture_encode(const void* data, size_t size, const quorl_picture_options* options,
                         void* frame, size_t frame_size, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!frame_call_valid(frame, frame_size, error, error_size, options, &settings, &why) ||
        !bytes_given(data, size, "picture", &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string* failure) {
        byte_source source = source_from_memory(static_cast<const uint8_t*>(data), size);
        image_info info;
        return image_encode(&source, image_max_pixels, settings.encode, made, &info, failure,
                            settings.budget);
    });
}

int quorl_picture_encode_file(const char* path, const quorl_picture_options* options, void* frame,
                              size_t frame_size, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!frame_call_valid(frame, frame_size, error, error_size, options, &settings, &why) ||
        !path_given(path, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string* failure) {
        // Closed on every way out of the lambda. Declared before `source`, which reads through it,
        // so it outlives it.
        std::unique_ptr<FILE, void (*)(FILE*)> file(open_named(path, failure), source_close);
        if (!file) return false;
        byte_source source = source_from_file(file.get(), image_max_file_bytes);
        image_info info;
        // Only a decoding failure gets the path put in front here; open_named's message is passed
        // on as it comes, and its Windows branch already leads with the path.
        if (image_encode(&source, image_max_pixels, settings.encode, made, &info, failure,
                         settings.budget))
            return true;
        *failure = std::string(path) + ": " + *failure;
        return false;
    });
}

// Takes rows from the top down, `stride` bytes apart. The order of checks matters: the layout and
// the dimensions must be known good before the row arithmetic below uses them.
int quorl_picture_encode_pixels(const void* pixels, unsigned width, unsigned height, size_t stride,
                                int layout, const quorl_picture_options* options, void* frame,
                                size_t frame_size, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!frame_call_valid(frame, frame_size, error, error_size, options, &settings, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    if (!pixels) return fail(QUORL_ERROR_INVALID, "no pixels (NULL)", error, error_size);
    if (layout != QUORL_PIXELS_RGB && layout != QUORL_PIXELS_RGBA)
        return fail(QUORL_ERROR_INVALID,
                    "layout " + std::to_string(layout) + " is not QUORL_PIXELS_RGB or _RGBA", error,
                    error_size);
    if (!image_size_allowed(width, height, image_max_pixels, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    // The layout constant doubles as the bytes per pixel. Widening to size_t comes before the
    // multiplication, so that it is not done in unsigned.
    size_t row_bytes = size_t{width} * unsigned(layout);
    // A larger stride is allowed and its extra bytes are padding.
    if (stride < row_bytes)
        return fail(QUORL_ERROR_INVALID,
                    "a stride of " + std::to_string(stride) + " bytes, less than a row's " +
                        std::to_string(row_bytes),
                    error, error_size);
    // The pixels span (height - 1) * stride + row_bytes, as the last row needs no padding.
    // Dividing instead of multiplying keeps the test itself from overflowing, and a single row
    // skips it, as height - 1 would be 0. With a 32-bit size_t, 3 rows of 300 bytes allow a stride
    // up to 2,147,483,497; one more would span 4,294,967,296 bytes, just past SIZE_MAX.
    if (height > 1 && stride > (SIZE_MAX - row_bytes) / (height - 1))
        return fail(QUORL_ERROR_INVALID, "rows of that stride reach past the end of memory", error,
                    error_size);
    // Pixels are stored as the caller says, and made upright as a file of that orientation is.
    encode_options core = settings.encode;
    // Bare pixels have no header to read an orientation from, so it comes from the options and is
    // worked into this copy together with the rotation.
    orientation_apply(settings.orientation, core.rotate, &core);
    // The failure text goes unnamed because nothing in here reports one: what can be refused was
    // refused above.
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string*) {
        const uint8_t* row = static_cast<const uint8_t*>(pixels);
        // One converted row, reused for each RGBA row; empty for RGB, whose rows are pushed
        // straight from the caller's memory.
        std::vector<uint8_t> rgb(layout == QUORL_PIXELS_RGBA ? size_t{width} * 3 : 0);
        frame_writer writer;
        frame_start(&writer, width, height, width, height, core, made);
        // Stepping by the stride skips the padding: RGBA rows 2 pixels wide with a stride of 12
        // are read at 0, 12, 24, and the last 4 bytes of each are never looked at.
        for (unsigned y = 0; y < height; ++y, row += stride) {
            if (layout == QUORL_PIXELS_RGBA) {
                rgba_to_rgb(row, width, rgb.data());
                frame_push(&writer, rgb.data());
            } else {
                frame_push(&writer, row);
            }
        }
        return true;
    });
}

// This signature has no frame size, so QUORL_FRAME_BYTES is passed on and the size check cannot
// catch a short buffer: the caller must provide that many bytes. A null frame is still refused.
int quorl_encode_picture(const void* data, size_t size, const quorl_encode_options* options,
                         void* frame, char* error, size_t error_size) {
    quorl_picture_options growable;
    options_from_encode(options, &growable);
    return quorl_picture_encode(data, size, &growable, frame, QUORL_FRAME_BYTES, error, error_size);
}

// The path is checked in the call it forwards to; the frame must hold QUORL_FRAME_BYTES here too.
int quorl_encode_file(const char* path, const quorl_encode_options* options, void* frame,
                      char* error, size_t error_size) {
    quorl_picture_options growable;
    options_from_encode(options, &growable);
    return quorl_picture_encode_file(path, &growable, frame, QUORL_FRAME_BYTES, error, error_size);
}

// Layout, dimensions and stride pass through unchanged and are checked there; only the options are
// converted.
int quorl_encode_pixels(const void* pixels, unsigned width, unsigned height, size_t stride,
                        int layout, const quorl_encode_options* options, void* frame, char* error,
                        size_t error_size) {
    quorl_picture_options growable;
    options_from_encode(options, &growable);
    return quorl_picture_encode_pixels(pixels, width, height, stride, layout, &growable, frame,
                                       QUORL_FRAME_BYTES, error, error_size);
}

} // extern "C"
