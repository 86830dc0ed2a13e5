// What a file is, told by the core's classifier: a picture of which format (its header read, and
// an animation's frames counted by the animation opener), a raw frame, or neither.
#include "library.h"

#include "animation.h"
#include "classify.h"
#include "image.h"
#include "system.h"

#include <algorithm>
#include <memory>

static bool info_valid(const quorl_file_info* info, std::string* why) {
    if (!info) {
        *why = "no info to fill (NULL)";
        return false;
    }
    if (info->size != sizeof(quorl_file_info)) {
        *why = "an info of " + std::to_string(info->size) +
               " bytes, a size this library does not know (set it to sizeof(quorl_file_info); "
               "this library's is " +
               std::to_string(sizeof(quorl_file_info)) + ")";
        return false;
    }
    return true;
}

static bool inspect_valid(const quorl_picture_options* options, quorl_file_info* info, char* error,
                          size_t error_size, picture_settings* settings, std::string* why) {
    if (!error_buffer_valid(error, error_size, why) || !info_valid(info, why) ||
        !settings_read(options, settings, why))
        return false;
    size_t size = info->size;
    *info = quorl_file_info();
    info->size = size;
    info->orientation = 1;
    return true;
}

// What a picture of `kind` is, its header read from `source`; false saying why it is refused.
// Its frames are 1 once the header has read, unless it is a GIF or WebP, which are counted.
static bool header_read(byte_source* source, file_kind kind, uint64_t budget, quorl_file_info* info,
                        std::string* why) {
    info->format = file_format_name(kind);
    image_info header;
    bool read = image_read(source, image_max_pixels, image_sink{}, &header, why, budget);
    info->width = header.width;
    info->height = header.height;
    info->orientation = header.orientation;
    info->frames = read && !file_may_animate(kind) ? 1 : 0;
    return read;
}

// A GIF's or WebP's frames, held whole: opened as an animation is to be played, within the
// budget, or a still picture of one frame.
static bool frames_counted(const uint8_t* data, size_t size, uint64_t budget, quorl_file_info* info,
                           std::string* why) {
    image_limits limits;
    limits.budget = budget;
    animation played;
    image_info header;
    if (animation_open(data, size, limits, &played, &header, why)) {
        info->animated = 1;
        info->frames = played.frames;
        return true;
    }
    // Refused past the header, which read as a picture's: as an animation.
    info->animated = !why->empty();
    info->frames = why->empty() ? 1 : 0;
    return why->empty();
}

// A file of `kind`: its verdict when it is a raw frame or neither; -1 when it is a picture.
static int kind_verdict(file_kind kind, quorl_file_info* info, std::string* why) {
    if (kind == file_raw_frame) {
        info->raw_frame = 1;
        return QUORL_OK;
    }
    if (file_is_picture(kind)) return -1;
    *why = "neither a raw frame nor a picture";
    return QUORL_ERROR_PICTURE;
}

// The file held whole in memory, which the budget counts.
static int inspect_held(const uint8_t* data, size_t size, uint64_t budget, quorl_file_info* info,
                        std::string* why) {
    file_kind kind = file_classify(data, std::min(size, check_head_bytes), size, QUORL_FRAME_BYTES);
    int verdict = kind_verdict(kind, info, why);
    if (verdict != -1) return verdict;
    byte_source source = source_from_memory(data, size);
    if (!header_read(&source, kind, budget, info, why)) return QUORL_ERROR_PICTURE;
    if (!file_may_animate(kind)) return QUORL_OK;
    return frames_counted(data, size, budget, info, why) ? QUORL_OK : QUORL_ERROR_PICTURE;
}

// A named file: a plain file from its head, the rest read only as its header or its frames need;
// anything else (a FIFO, a device) read whole, as its bytes held in memory are told.
static int inspect_file(FILE* file, uint64_t budget, quorl_file_info* info, std::string* why) {
    uint64_t bytes = 0;
    std::vector<uint8_t> data;
    byte_source source = source_from_file(file, image_max_file_bytes);
    if (!system_plain_file_bytes(file, &bytes)) {
        if (!read_held(&source, budget, &data, why)) return QUORL_ERROR_PICTURE;
        return inspect_held(data.data(), data.size(), budget, info, why);
    }
    uint8_t head[check_head_bytes];
    size_t got = fread(head, 1, size_t(std::min<uint64_t>(bytes, sizeof head)), file);
    if (ferror(file) || fseek(file, 0, SEEK_SET) != 0) {
        *why = "cannot be read";
        return QUORL_ERROR_PICTURE;
    }
    file_kind kind = file_classify(head, got, bytes, QUORL_FRAME_BYTES);
    int verdict = kind_verdict(kind, info, why);
    if (verdict != -1) return verdict;
    if (!header_read(&source, kind, budget, info, why)) return QUORL_ERROR_PICTURE;
    if (!file_may_animate(kind)) return QUORL_OK;
    if (fseek(file, 0, SEEK_SET) != 0) {
        *why = "cannot be read";
        return QUORL_ERROR_PICTURE;
    }
    byte_source again = source_from_file(file, image_max_file_bytes);
    if (!read_held(&again, budget, &data, why)) return QUORL_ERROR_PICTURE;
    return frames_counted(data.data(), data.size(), budget, info, why) ? QUORL_OK
                                                                       : QUORL_ERROR_PICTURE;
}

// Runs `inspect`, its failures in the library's words; no exception leaves it.
template <typename Inspect> static int told(char* error, size_t error_size, Inspect inspect) {
    try {
        std::string why;
        int status = QUORL_ERROR_PICTURE;
        memory_guard(
            [&] {
                status = inspect(&why);
                return status == QUORL_OK;
            },
            "tell the file", &why);
        if (status == QUORL_OK) {
            tell("", error, error_size);
            return QUORL_OK;
        }
        return core_failure(why, error, error_size);
    } catch (...) {
        return fail(QUORL_ERROR_PICTURE, "the file could not be told", error, error_size);
    }
}

extern "C" {

const char* quorl_picture_format(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return file_format_name(
        file_classify(bytes, std::min(size, check_head_bytes), size, QUORL_FRAME_BYTES));
}

const char* quorl_picture_format_start(const void* data, size_t size, uint64_t file_size) {
    if (!data || size == 0 || (file_size && file_size < size)) return nullptr;
    return file_format_name(
        file_classify(static_cast<const uint8_t*>(data), std::min(size, check_head_bytes),
                      file_size ? file_size : image_max_file_bytes, QUORL_FRAME_BYTES));
}

int quorl_file_inspect(const void* data, size_t size, const quorl_picture_options* options,
                       quorl_file_info* info, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!inspect_valid(options, info, error, error_size, &settings, &why) ||
        !bytes_given(data, size, "file", &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    return told(error, error_size, [&](std::string* failure) -> int {
        return inspect_held(static_cast<const uint8_t*>(data), size, settings.budget, info,
                            failure);
    });
}

int quorl_file_inspect_path(const char* path, const quorl_picture_options* options,
                            quorl_file_info* info, char* error, size_t error_size) {
    picture_settings settings;
    std::string why;
    if (!inspect_valid(options, info, error, error_size, &settings, &why) ||
        !path_given(path, &why))
        return fail(QUORL_ERROR_INVALID, why, error, error_size);
    return told(error, error_size, [&](std::string* failure) -> int {
        std::unique_ptr<FILE, void (*)(FILE*)> file(open_named(path, failure), source_close);
        if (!file) return QUORL_ERROR_PICTURE;
        int status = inspect_file(file.get(), settings.budget, info, failure);
        if (status != QUORL_OK) *failure = std::string(path) + ": " + *failure;
        return status;
    });
}

} // extern "C"
