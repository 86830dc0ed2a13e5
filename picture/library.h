// What the picture library's calls share: their errors, their options read into the core's, and
// frames made in full before they are handed over. Nothing here is exported.
#ifndef QUORL_PICTURE_LIBRARY_H
#define QUORL_PICTURE_LIBRARY_H

#include "quorl_picture.h"

#include "budget.h"
#include "encode.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// One line of text into the caller's buffer: control characters shown as '?', cut to fit on a
// whole UTF-8 character. Nothing when there is no buffer.
void tell(const std::string& text, char* error, size_t error_size);
int fail(int status, const std::string& why, char* error, size_t error_size);
// A failure of the core: an allocation that failed (QUORL_ERROR_NO_MEMORY), else a picture
// that cannot be read or made (QUORL_ERROR_PICTURE), in the library's words.
int core_failure(const std::string& why, char* error, size_t error_size);

// The options as the core takes them.
struct picture_settings {
    encode_options encode;
    uint64_t budget = budget_default;
    unsigned orientation = 1; // decoded pixels': how they are stored
};
// The fixed options of 0.3 as the growable ones.
void options_from_encode(const quorl_encode_options* given, quorl_picture_options* out);
// NULL options are the defaults; false with the reason for a size this library does not know
// or a value out of range.
bool settings_read(const quorl_picture_options* given, picture_settings* out, std::string* why);
// The caller's frame: there, and of a frame's length.
bool frame_valid(const void* frame, size_t frame_size, std::string* why);
// What every call that fills a frame checks first: where its error goes, the frame and its
// length, the options.
bool frame_call_valid(const void* frame, size_t frame_size, char* error, size_t error_size,
                      const quorl_picture_options* options, picture_settings* settings,
                      std::string* why);
// Where a call's error goes: no buffer, or one with room for its NUL.
bool error_buffer_valid(const char* error, size_t error_size, std::string* why);
// A file's bytes, and a file's name, as the calls take them: there, and not empty.
bool bytes_given(const void* data, size_t size, const char* what, std::string* why);
bool path_given(const char* path, std::string* why);

// A picture file by the library's name for it: UTF-8 on Windows, and "-" a file of that name.
FILE* open_named(const std::string& path, std::string* error);
// The rest of a file's source, to be held in memory: at most `most` bytes (the budget, which
// counts them) and never more than a picture file is read.
struct byte_source;
bool read_held(byte_source* source, uint64_t most, std::vector<uint8_t>* out, std::string* error);

// Runs `make` into a frame of the library's own, copied to `frame` only when it succeeds; no
// exception leaves it.
template <typename Make> int into_frame(void* frame, char* error, size_t error_size, Make make) {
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

#endif
