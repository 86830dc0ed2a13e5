// The picture library, seen from quorl-show.
#include "pictures.h"

#include <ctype.h>
#include <string.h>

#include <filesystem>

const uint64_t picture_max_file_bytes = QUORL_PICTURE_FILE_MOST;

quorl_picture_options picture_library_defaults() {
    quorl_picture_options options;
    quorl_picture_options_init(&options, sizeof options);
    return options;
}

std::vector<std::string> library_names(const char* (*name)(int)) {
    std::vector<std::string> names;
    for (int code = 0; name(code); ++code) names.push_back(name(code));
    return names;
}

std::vector<std::string> colour_names() {
    std::vector<std::string> names;
    for (int code = 0; quorl_colour_name(code, nullptr); ++code)
        names.push_back(quorl_colour_name(code, nullptr));
    return names;
}

// Text the library can take: C's strings end at a NUL byte, which would make it other text.
static bool whole_text(const std::string& text) { return text.find('\0') == std::string::npos; }

bool pattern_name(const std::string& text) {
    return whole_text(text) && quorl_pattern_code(text.c_str()) >= 0;
}

bool colour_parse(const std::string& text, uint8_t rgb[3]) {
    return whole_text(text) && quorl_colour_parse(text.c_str(), rgb) == QUORL_OK;
}

bool pattern_frame(const std::string& name, uint8_t* frame, std::string* error) {
    uint8_t rgb[3];
    int status = QUORL_ERROR_INVALID;
    if (pattern_name(name))
        status = quorl_pattern_frame(quorl_pattern_code(name.c_str()), frame, QUORL_FRAME_BYTES);
    else if (colour_parse(name, rgb))
        status = quorl_colour_frame(rgb, frame, QUORL_FRAME_BYTES);
    if (status == QUORL_OK) return true;
    *error = name + ": neither a pattern nor a colour";
    return false;
}

bool memory_size_parse(const std::string& text, uint64_t* bytes) {
    // A NUL inside would cut the text short of what the user wrote.
    return text.find('\0') == std::string::npos &&
           quorl_memory_parse(text.c_str(), bytes) == QUORL_OK;
}

std::string memory_size_text(uint64_t bytes) {
    char text[32];
    quorl_memory_text(bytes, text, sizeof text);
    return text;
}

std::string memory_size_refusal(const std::string& text) {
    return "--max-memory " + text + ": give a size from " + memory_size_text(QUORL_MEMORY_LEAST) +
           " to " + memory_size_text(QUORL_MEMORY_MOST) +
           ", such as 256M or 2G (K, M, G and T are powers of 1024; a number alone is bytes)";
}

// A picture's format by its signature; the library names a TGA by a header that reads, which
// is no signature.
static bool signed_format(const char* format) { return format && strcmp(format, "TGA") != 0; }

bool picture_signature(const uint8_t* head, size_t bytes) {
    return signed_format(quorl_picture_format(head, bytes));
}

bool picture_stream_signature(const uint8_t* head, size_t bytes) {
    return signed_format(quorl_picture_format_start(head, bytes, 0));
}

bool picture_format_may_animate(const char* format) {
    return format && (strcmp(format, "GIF") == 0 || strcmp(format, "WebP") == 0);
}

bool picture_may_animate(const uint8_t* file, size_t bytes) {
    return picture_format_may_animate(quorl_picture_format(file, bytes));
}

// Room for any message the library makes about a file of this name.
static size_t error_room(const std::string& name) { return name.size() * 3 + 4096; }

// The library's words for quorl-show's: its budget is this program's --max-memory.
static std::string program_words(std::string why) {
    static const std::string field = "(see max_memory)", option = "(see --max-memory)";
    size_t at = why.find(field);
    if (at != std::string::npos) why.replace(at, field.size(), option);
    return why;
}

// A file's name as the library takes it: UTF-8 (on Windows the program's own are in the
// system's code page).
static std::string library_path(const std::string& path) {
    return std::filesystem::path(path).u8string();
}

// "PATH: why" from the library's message about `file`: given by its name, the library names it
// itself, with control characters shown as '?', and quorl-show names it as it names every source.
static std::string named(const picture_input& file, const std::string& given, const char* error) {
    std::string why = error;
    if (!file.bytes) {
        std::string shown = given;
        for (char& c : shown)
            if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
        shown += ": ";
        if (why.compare(0, shown.size(), shown) == 0) why.erase(0, shown.size());
    }
    return file.path + ": " + program_words(why);
}

// Calls `by_name` (with the name as the library takes it) or `by_bytes`, as `file` is given,
// with an error buffer; the message named when it fails.
template <typename ByName, typename ByBytes>
static bool library_call(const picture_input& file, std::string* error, ByName by_name,
                         ByBytes by_bytes) {
    // The library takes no bytes for no picture at all.
    if (file.bytes && file.bytes->empty()) {
        *error = file.path + ": the file is empty";
        return false;
    }
    std::string given = file.bytes ? std::string() : library_path(file.path);
    std::vector<char> text(error_room(file.path), '\0');
    int status = file.bytes
                     ? by_bytes(file.bytes->data(), file.bytes->size(), text.data(), text.size())
                     : by_name(given.c_str(), text.data(), text.size());
    if (status == QUORL_OK) return true;
    *error = named(file, given, text.data());
    return false;
}

bool picture_inspect(const picture_input& file, const picture_options& options,
                     quorl_file_info* info, std::string* error) {
    *info = quorl_file_info();
    info->size = sizeof *info;
    if (library_call(
            file, error,
            [&](const char* path, char* text, size_t size) {
                return quorl_file_inspect_path(path, &options.library, info, text, size);
            },
            [&](const uint8_t* data, size_t bytes, char* text, size_t size) {
                return quorl_file_inspect(data, bytes, &options.library, info, text, size);
            }))
        return true;
    // Neither a picture nor a raw frame: told in the words the library has for it when its
    // picture is asked for, as it would be at its turn (asking fails at its first bytes).
    if (!info->format && !info->raw_frame) {
        std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
        std::string why;
        if (!picture_frame(file, options, frame.data(), &why)) *error = why;
    }
    return false;
}

bool picture_frame(const picture_input& file, const picture_options& options, uint8_t* frame,
                   std::string* error) {
    return library_call(
        file, error,
        [&](const char* path, char* text, size_t size) {
            return quorl_picture_encode_file(path, &options.library, frame, QUORL_FRAME_BYTES, text,
                                             size);
        },
        [&](const uint8_t* data, size_t bytes, char* text, size_t size) {
            return quorl_picture_encode(data, bytes, &options.library, frame, QUORL_FRAME_BYTES,
                                        text, size);
        });
}

bool picture_animation_open(const picture_input& file, const picture_options& options,
                            picture_animation* out, std::string* error) {
    quorl_animation* opened = nullptr;
    error->clear();
    if (!library_call(
            file, error,
            [&](const char* path, char* text, size_t size) {
                return quorl_animation_open_path(path, &options.library, &opened, text, size);
            },
            [&](const uint8_t* data, size_t bytes, char* text, size_t size) {
                return quorl_animation_open(data, bytes, &options.library, &opened, text, size);
            }))
        return false;
    std::shared_ptr<quorl_animation> played(opened, quorl_animation_close);
    // A still is one frame: none.
    unsigned frames = quorl_animation_frames(opened);
    if (frames < 2) return false;
    out->played = std::move(played);
    out->next = 0;
    out->frames = frames;
    return true;
}

bool picture_animation_next(picture_animation* a, uint8_t* frame, double* seconds,
                            std::string* error) {
    char text[4096] = "";
    unsigned delay = 0;
    int got =
        quorl_animation_next(a->played.get(), frame, QUORL_FRAME_BYTES, &delay, text, sizeof text);
    error->clear();
    if (got == 1) {
        ++a->next;
        *seconds = delay / 1000.0;
        return true;
    }
    if (got != 0) *error = program_words(text);
    return false;
}

bool picture_animation_rewind(picture_animation* a, std::string* error) {
    char text[4096] = "";
    if (quorl_animation_rewind(a->played.get(), text, sizeof text) == QUORL_OK) {
        a->next = 0;
        return true;
    }
    *error = program_words(text);
    return false;
}
