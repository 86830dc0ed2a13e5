// The picture library's C API over the picture core (imaging/): what its calls share, its
// errors and the files it opens. The calls themselves are in api_*.cpp, one file a concern.
#include "library.h"

#include "image_limits.h"
#include "source.h"

#include <errno.h>

#include <algorithm>
#include <filesystem>

// Shared ground for the picture calls: argument checks that run before any work, the opening and
// reading of files, and the way a failure gets back to the caller. A check returns false with its
// reason in *why and leaves the caller's error buffer alone; fail() or core_failure() then writes
// the text through tell() and gives the status to return.
static_assert(QUORL_WIDTH == panel_width && QUORL_HEIGHT == panel_height &&
                  QUORL_FRAME_BYTES == frame_bytes,
              "the public geometry is the board model's");

// Cuts the text to fit and ends it with a zero byte. A null or zero-sized buffer is left
// untouched, so the caller then has only the status.
void tell(const std::string& text, char* error, size_t error_size) {
    if (!error || error_size == 0) return;
    size_t length = std::min(text.size(), error_size - 1);
    // A cut must not split a UTF-8 character, so it backs up over continuation bytes: "né" (6E C3
    // A9) into 3 bytes starts at length 2, finds A9, drops to 1 and leaves "n".
    if (length < text.size())
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        error[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    error[length] = '\0';
}

int fail(int status, const std::string& why, char* error, size_t error_size) {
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

int core_failure(const std::string& why, char* error, size_t error_size) {
    // budget.h's memory_guard says so in these words.
    static const char no_memory[] = "not enough memory";
    // The status is told from the start of the message alone, so the words must stay in step with
    // memory_guard's.
    int status = why.compare(0, sizeof no_memory - 1, no_memory) == 0 ? QUORL_ERROR_NO_MEMORY
                                                                      : QUORL_ERROR_PICTURE;
    return fail(status, library_words(why), error, error_size);
}

// No buffer at all is fine, whatever its size; a buffer given with size 0 is refused.
bool error_buffer_valid(const char* error, size_t error_size, std::string* why) {
    if (!error || error_size > 0) return true;
    *why = "an error buffer of 0 bytes";
    return false;
}

bool bytes_given(const void* data, size_t size, const char* what, std::string* why) {
    if (data && size > 0) return true;
    *why = data ? "no bytes (a size of 0)" : std::string("no ") + what + " (NULL)";
    return false;
}

bool path_given(const char* path, std::string* why) {
    if (path && *path) return true;
    *why = path ? "an empty path" : "no path (NULL)";
    return false;
}

// The size must match exactly: a larger buffer is refused too.
bool frame_valid(const void* frame, size_t frame_size, std::string* why) {
    if (!frame) {
        *why = "no frame to fill (NULL)";
        return false;
    }
    if (frame_size == QUORL_FRAME_BYTES) return true;
    *why = "a frame of " + std::to_string(frame_size) + " bytes, not QUORL_FRAME_BYTES (" +
           std::to_string(QUORL_FRAME_BYTES) + ")";
    return false;
}

bool frame_call_valid(const void* frame, size_t frame_size, char* error, size_t error_size,
                      const quorl_picture_options* options, picture_settings* settings,
                      std::string* why) {
    // The first check to fail supplies *why, and settings are read only once both buffers pass.
    return error_buffer_valid(error, error_size, why) && frame_valid(frame, frame_size, why) &&
           settings_read(options, settings, why);
}

FILE* open_named(const std::string& path, std::string* error) {
#ifdef _WIN32
    // The core's names are in the system's code page, as a program's arguments come.
    std::filesystem::path name = std::filesystem::u8path(path);
    // Taking an error code keeps is_directory from throwing; if it cannot tell, _wfopen reports
    // the trouble.
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        *error = path + ": is a folder, not a file";
        return nullptr;
    }
    FILE* file = _wfopen(name.c_str(), L"rb");
    if (!file) *error = path + ": cannot be read (" + strerror(errno) + ")";
    return file;
#else
    // The core reads "-" as standard input.
    return source_open(path == "-" ? "./-" : path, error);
#endif
}

bool read_held(byte_source* source, uint64_t most, std::vector<uint8_t>* out, std::string* error) {
    // The lower of `most` and image_max_file_bytes is the limit, so a generous budget cannot lift
    // the file cap.
    return memory_guard(
        [&] { return source_read_rest(source, std::min(most, image_max_file_bytes), out, error); },
        "read the file", error);
}

extern "C" const char* quorl_picture_version(void) { return QUORL_VERSION; }
