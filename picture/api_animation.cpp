// Pictures played frame by frame, as quorl-show plays them: a GIF's or WebP's animation held
// whole and opened by the core's animation opener, each canvas fitted and dithered as a still
// picture is; any other picture one frame, made when it is opened.
#include "library.h"

#include "animation.h"
#include "classify.h"
#include "image_info.h"
#include "image_limits.h"
#include "source.h"
#include "system.h"

#include <algorithm>
#include <memory>

struct quorl_animation {
    bool still = false;
    std::vector<uint8_t> file; // an animation's, held while it plays
    animation played;
    encode_options encode; // an animation's, its orientation applied
    // A still picture's frame; an animation's, made here before it is handed over.
    std::vector<uint8_t> frame;
    bool shown = false; // the still's frame given since the start
};

// What both opening calls check first: where the animation and the error go, the options.
static bool open_valid(quorl_animation** out, const quorl_picture_options* options, char* error,
                       size_t error_size, picture_settings* settings, std::string* why) {
    if (out) *out = nullptr;
    if (!error_buffer_valid(error, error_size, why)) return false;
    if (!out) {
        *why = "nowhere to put the animation (NULL)";
        return false;
    }
    return settings_read(options, settings, why);
}

static bool animation_given(const quorl_animation* a, const char* error, size_t error_size,
                            std::string* why) {
    if (!error_buffer_valid(error, error_size, why)) return false;
    if (a) return true;
    *why = "no animation (NULL)";
    return false;
}

// Opens the file held whole in a->file as an animation; false with *why empty when it is a
// still picture.
static bool played_open(quorl_animation* a, const picture_settings& settings, std::string* why) {
    image_limits limits;
    limits.budget = settings.budget;
    image_info info;
    if (!animation_open(a->file.data(), a->file.size(), limits, &a->played, &info, why))
        return false;
    a->encode = settings.encode;
    orientation_apply(settings.encode.orient ? info.orientation : 1, settings.encode.rotate,
                      &a->encode);
    a->frame.resize(QUORL_FRAME_BYTES);
    return true;
}

// A still picture's one frame, made now from `source`.
static bool still_made(quorl_animation* a, byte_source* source, const picture_settings& settings,
                       std::string* why) {
    a->still = true;
    a->frame.resize(QUORL_FRAME_BYTES);
    image_info info;
    bool made = image_encode(source, image_max_pixels, settings.encode, a->frame.data(), &info, why,
                             settings.budget);
    std::vector<uint8_t>().swap(a->file);
    return made;
}

// Runs `open` into an animation of the library's own, handed over only when it opened.
template <typename Open>
static int opened(quorl_animation** out, char* error, size_t error_size, Open open) {
    std::unique_ptr<quorl_animation> a;
    std::string why;
    try {
        bool done = memory_guard(
            [&] {
                a.reset(new quorl_animation());
                return open(a.get(), &why);
            },
            "open the animation", &why);
        if (!done) return core_failure(why, error, error_size);
    } catch (...) {
        return fail(QUORL_ERROR_PICTURE, "the picture could not be opened", error, error_size);
    }
    *out = a.release();
    tell("", error, error_size);
    return QUORL_OK;
}

// The next frame, or the rewind, with no exception leaving the library: one a decoder throws
// past the memory guard is a picture that cannot be played on.
template <typename Step> static int guarded(char* error, size_t error_size, Step step) {
    try {
        return step();
    } catch (...) {
        return fail(QUORL_ERROR_PICTURE, "the picture could not be played on", error, error_size);
    }
}

static int next_frame(quorl_animation* animation, void* frame, size_t frame_size,
                      unsigned* delay_ms, char* error, size_t error_size) {
    std::string why;
    if (!animation_given(animation, error, error_size, &why) ||
        !frame_valid(frame, frame_size, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    quorl_animation* a = animation;
    unsigned delay = 0;
    if (a->still) {
        if (a->shown) return fail(0, "", error, error_size);
        a->shown = true;
    } else {
        bool made = memory_guard(
            [&] {
                if (!animation_read(&a->played, &delay, &why)) return false;
                frame_encode(a->played.rgb.data(), a->played.width, a->played.height, a->encode,
                             a->frame.data());
                return true;
            },
            "make the frame", &why);
        if (!made && why.empty()) return fail(0, "", error, error_size);
        if (!made) return core_failure(why, error, error_size);
        delay = animation_delay_shown(delay);
    }
    memcpy(frame, a->frame.data(), QUORL_FRAME_BYTES);
    if (delay_ms) *delay_ms = delay;
    tell("", error, error_size);
    return 1;
}

static int rewind_frames(quorl_animation* animation, char* error, size_t error_size) {
    std::string why;
    if (!animation_given(animation, error, error_size, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    animation->shown = false;
    if (!animation->still && !animation_rewind(&animation->played, &why))
        return core_failure(why, error, error_size);
    tell("", error, error_size);
    return QUORL_OK;
}

extern "C" {

int quorl_animation_open(const void* data, size_t size, const quorl_picture_options* options,
                         quorl_animation** animation, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!open_valid(animation, options, error, error_size, &settings, &why) ||
        !bytes_given(data, size, "picture", &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return opened(animation, error, error_size, [&](quorl_animation* a, std::string* failure) {
        if (file_may_animate(file_classify(bytes, std::min(size, check_head_bytes), size, 0))) {
            // Refused before it is copied, as a file past the budget is before it is read whole.
            uint64_t most = std::min(settings.budget, image_max_file_bytes);
            if (size > most) {
                *failure = "the file is more than the " + budget_text(most) +
                           " that may be held in memory (see --max-memory)";
                return false;
            }
            a->file.assign(bytes, bytes + size);
            if (played_open(a, settings, failure)) return true;
            if (!failure->empty()) return false;
            // A still picture: the caller's bytes serve.
            std::vector<uint8_t>().swap(a->file);
        }
        byte_source source = source_from_memory(bytes, size);
        return still_made(a, &source, settings, failure);
    });
}

int quorl_animation_open_path(const char* path, const quorl_picture_options* options,
                              quorl_animation** animation, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!open_valid(animation, options, error, error_size, &settings, &why) ||
        !path_given(path, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    return opened(animation, error, error_size, [&](quorl_animation* a, std::string* failure) {
        std::unique_ptr<FILE, void (*)(FILE*)> file(open_named(path, failure), source_close);
        if (!file) return false;
        byte_source source = source_from_file(file.get(), image_max_file_bytes);
        uint8_t head[12];
        size_t got = source_peek(&source, head, sizeof head);
        bool made = true;
        // Played, an animation is held whole, as quorl-show holds it; a still picture is read
        // from its file as quorl_picture_encode_file reads it, or where the file is a stream
        // that cannot be read again, from the bytes held.
        if (file_may_animate(file_classify(head, got, got, 0))) {
            uint64_t ignored = 0;
            made = read_held(&source, settings.budget, &a->file, failure);
            if (made && played_open(a, settings, failure)) return true;
            made = made && failure->empty();
            if (made && system_plain_file_bytes(file.get(), &ignored) &&
                fseek(file.get(), 0, SEEK_SET) == 0)
                source = source_from_file(file.get(), image_max_file_bytes);
            else
                source = source_from_memory(a->file.data(), a->file.size());
        }
        made = made && still_made(a, &source, settings, failure);
        if (!made) *failure = std::string(path) + ": " + *failure;
        return made;
    });
}

int quorl_animation_next(quorl_animation* animation, void* frame, size_t frame_size,
                         unsigned* delay_ms, char* error, size_t error_size) {
    return guarded(error, error_size, [&] {
        return next_frame(animation, frame, frame_size, delay_ms, error, error_size);
    });
}

int quorl_animation_rewind(quorl_animation* animation, char* error, size_t error_size) {
    return guarded(error, error_size, [&] { return rewind_frames(animation, error, error_size); });
}

unsigned quorl_animation_frames(const quorl_animation* animation) {
    if (!animation) return 0;
    return animation->still ? 1 : animation->played.frames;
}

void quorl_animation_close(quorl_animation* animation) { delete animation; }

} // extern "C"
