// The picture library's C API over quorl-frame's picture core: each call checks its arguments,
// runs the core's decoding, fit and dither into a frame of its own, and hands that frame over
// only when the whole of it is made.
#include "quorl_picture.h"

#include "budget.h"
#include "classify.h"
#include "encode.h"
#include "image.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

static_assert(QUORL_WIDTH == panel_width && QUORL_HEIGHT == panel_height &&
                  QUORL_FRAME_BYTES == frame_bytes,
              "the public geometry is the board model's");
// Each public fit and dither is the core's of the same name, and there are no others.
constexpr bool same(int name, int value) { return name == value; }
static_assert(same(QUORL_FIT_CONTAIN, fit_contain) && same(QUORL_FIT_COVER, fit_cover) &&
                  same(QUORL_FIT_STRETCH, fit_stretch) &&
                  sizeof fit_names / sizeof fit_names[0] == QUORL_FIT_STRETCH + 1,
              "one public fit per fit of the core");
static_assert(same(QUORL_DITHER_NONE, dither_none) && same(QUORL_DITHER_FS, dither_fs) &&
                  sizeof dither_names / sizeof dither_names[0] == QUORL_DITHER_FS + 1,
              "one public dither per dither of the core");

// One line of text for the caller: control characters (a path may hold a line break) shown as
// '?', cut to fit on a whole UTF-8 character.
static void tell(const std::string& text, char* error, size_t error_size) {
    if (!error || error_size == 0) return;
    size_t length = std::min(text.size(), error_size - 1);
    if (length < text.size())
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        error[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    error[length] = '\0';
}

static int fail(int status, const std::string& why, char* error, size_t error_size) {
    tell(why, error, error_size);
    return status;
}

// The core's words for the command line's option, in the library's terms.
static std::string library_words(std::string text) {
    static const std::string option = "(see --max-memory)";
    size_t at = text.find(option);
    if (at != std::string::npos) text.replace(at, option.size(), "(see max_memory)");
    return text;
}

// A failure of the core: an allocation that failed (budget.h's memory_guard says so in these
// words) or a picture that cannot be made.
static int core_failure(const std::string& why, char* error, size_t error_size) {
    static const char no_memory[] = "not enough memory";
    int status = why.compare(0, sizeof no_memory - 1, no_memory) == 0 ? QUORL_ERROR_NO_MEMORY
                                                                      : QUORL_ERROR_PICTURE;
    return fail(status, library_words(why), error, error_size);
}

// The caller's options as the core's, and the budget; false with the reason when one is out of
// range.
static bool core_options(const quorl_encode_options* given, encode_options* out, uint64_t* budget,
                         std::string* why) {
    quorl_encode_options options;
    quorl_encode_defaults(&options);
    if (given) options = *given;
    if (options.fit < QUORL_FIT_CONTAIN || options.fit > QUORL_FIT_STRETCH) {
        *why =
            "fit " + std::to_string(options.fit) + " is not QUORL_FIT_CONTAIN, _COVER or _STRETCH";
        return false;
    }
    if (!rotation_valid(options.rotate)) {
        *why = "rotate " + std::to_string(options.rotate) + " is not 0, 90, 180 or 270 degrees";
        return false;
    }
    if (options.dither < QUORL_DITHER_NONE || options.dither > QUORL_DITHER_FS) {
        *why = "dither " + std::to_string(options.dither) + " is not QUORL_DITHER_NONE or _FS";
        return false;
    }
    if (options.orientation > 8) {
        *why = "orientation " + std::to_string(options.orientation) + " is not 0 to 8";
        return false;
    }
    uint64_t memory = options.max_memory ? options.max_memory : budget_default;
    if (memory < budget_least || memory > budget_most) {
        *why = "max_memory " + std::to_string(options.max_memory) + " is not 0 or " +
               budget_text(budget_least) + " to " + budget_text(budget_most);
        return false;
    }
    out->fit = fit_mode(options.fit);
    out->rotate = options.rotate;
    out->dither = dither_mode(options.dither);
    out->orient = options.orient != 0;
    *budget = memory;
    return true;
}

// Runs `make` into a frame of the library's own, copied to `frame` only when it succeeds; no
// exception leaves it.
template <typename Make>
static int into_frame(void* frame, char* error, size_t error_size, Make make) {
    try {
        std::string why;
        std::vector<uint8_t> made;
        bool done = memory_guard(
            [&] {
                made.resize(QUORL_FRAME_BYTES);
                return make(made.data(), &why);
            },
            "make the frame", &why);
        if (!done) return core_failure(why, error, error_size);
        memcpy(frame, made.data(), made.size());
        tell("", error, error_size);
        return QUORL_OK;
    } catch (...) {
        return fail(QUORL_ERROR_PICTURE, "the picture could not be made into a frame", error,
                    error_size);
    }
}

// The checks every call makes first: where the frame goes, where its error goes, the options.
static bool arguments_valid(const void* frame, char* error, size_t error_size,
                            const quorl_encode_options* options, encode_options* core,
                            uint64_t* budget, std::string* why) {
    if (error && error_size == 0) {
        *why = "an error buffer of 0 bytes";
        return false;
    }
    if (!frame) {
        *why = "no frame to fill (NULL)";
        return false;
    }
    return core_options(options, core, budget, why);
}

// A picture file by the library's name for it, which is never standard input, and on Windows is
// UTF-8 (the core's names are in the system's code page, as a program's arguments come).
static FILE* open_named(const std::string& path, std::string* error) {
#ifdef _WIN32
    std::filesystem::path name = std::filesystem::u8path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        *error = path + ": is a folder, not a file";
        return nullptr;
    }
    FILE* file = _wfopen(name.c_str(), L"rb");
    if (!file) *error = path + ": cannot be read (" + strerror(errno) + ")";
    return file;
#else
    // The core reads "-" as standard input; here it is a file of that name.
    return source_open(path == "-" ? "./-" : path, error);
#endif
}

extern "C" {

void quorl_encode_defaults(quorl_encode_options* options) {
    if (!options) return;
    encode_options core;
    *options = quorl_encode_options();
    options->fit = core.fit;
    options->rotate = core.rotate;
    options->dither = core.dither;
    options->orient = core.orient;
    options->max_memory = budget_default;
    options->orientation = 1;
}

int quorl_encode_picture(const void* data, size_t size, const quorl_encode_options* options,
                         void* frame, char* error, size_t error_size) {
    encode_options core;
    uint64_t budget = 0;
    std::string why;
    if (!arguments_valid(frame, error, error_size, options, &core, &budget, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    if (!data || size == 0)
        return fail(QUORL_ERROR_INVALID, data ? "no bytes (a size of 0)" : "no picture (NULL)",
                    error, error_size);
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string* failure) {
        byte_source source = source_from_memory(static_cast<const uint8_t*>(data), size);
        image_info info;
        return image_encode(&source, image_max_pixels, core, made, &info, failure, budget);
    });
}

int quorl_encode_file(const char* path, const quorl_encode_options* options, void* frame,
                      char* error, size_t error_size) {
    encode_options core;
    uint64_t budget = 0;
    std::string why;
    if (!arguments_valid(frame, error, error_size, options, &core, &budget, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    if (!path || !*path)
        return fail(QUORL_ERROR_INVALID, path ? "an empty path" : "no path (NULL)", error,
                    error_size);
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string* failure) {
        std::unique_ptr<FILE, void (*)(FILE*)> file(open_named(path, failure), source_close);
        if (!file) return false;
        byte_source source = source_from_file(file.get(), image_max_file_bytes);
        image_info info;
        if (image_encode(&source, image_max_pixels, core, made, &info, failure, budget))
            return true;
        *failure = std::string(path) + ": " + *failure;
        return false;
    });
}

int quorl_encode_pixels(const void* pixels, unsigned width, unsigned height, size_t stride,
                        int layout, const quorl_encode_options* options, void* frame, char* error,
                        size_t error_size) {
    encode_options core;
    uint64_t budget = 0;
    std::string why;
    if (!arguments_valid(frame, error, error_size, options, &core, &budget, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    if (!pixels) return fail(QUORL_ERROR_INVALID, "no pixels (NULL)", error, error_size);
    if (layout != QUORL_PIXELS_RGB && layout != QUORL_PIXELS_RGBA)
        return fail(QUORL_ERROR_INVALID,
                    "layout " + std::to_string(layout) + " is not QUORL_PIXELS_RGB or _RGBA", error,
                    error_size);
    if (!image_size_allowed(width, height, image_max_pixels, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    size_t row_bytes = size_t{width} * unsigned(layout);
    if (stride < row_bytes)
        return fail(QUORL_ERROR_INVALID,
                    "a stride of " + std::to_string(stride) + " bytes, less than a row's " +
                        std::to_string(row_bytes),
                    error, error_size);
    if (height > 1 && stride > (SIZE_MAX - row_bytes) / (height - 1))
        return fail(QUORL_ERROR_INVALID, "rows of that stride reach past the end of memory", error,
                    error_size);
    // Pixels are stored as the caller says, and made upright as a file of that orientation is.
    unsigned orientation =
        options && core.orient && options->orientation ? options->orientation : 1;
    orientation_apply(orientation, core.rotate, &core);
    return into_frame(frame, error, error_size, [&](uint8_t* made, std::string*) {
        const uint8_t* row = static_cast<const uint8_t*>(pixels);
        std::vector<uint8_t> rgb(layout == QUORL_PIXELS_RGBA ? size_t{width} * 3 : 0);
        frame_writer writer;
        frame_start(&writer, width, height, width, height, core, made);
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

const char* quorl_picture_format(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return file_format_name(
        file_classify(bytes, std::min(size, check_head_bytes), size, QUORL_FRAME_BYTES));
}

const char* quorl_picture_version(void) { return QUORL_VERSION; }

} // extern "C"
