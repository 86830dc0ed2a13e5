// The names options and sources take, from the core's one table of each, and the frames made
// from a pattern or a colour rather than from a picture.
#include "library.h"

#include "classify.h"
#include "colours.h"
#include "format.h"
#include "options.h"
#include "pattern.h"

// Maps the integer codes of fits, dithers, patterns, formats, turns and colours to their names or
// values, and fills frames with a pattern or one colour. A code is an index into a core table, so
// the name calls answer a code outside it with nullptr. The two frame calls check their arguments
// before drawing, so a refused call leaves the frame untouched.
static const char* name_of(int value, const char* const* names, int count) {
    return value >= 0 && value < count ? names[value] : nullptr;
}

static int code_of(const char* name, const char* const* names, int count) {
    // A null name gives -1 here and never reaches name_index.
    return name ? name_index(name, names, count) : -1;
}

// The caller's frame: there, and of a frame's length.
static bool frame_given(const void* frame, size_t frame_size) {
    return frame && frame_size == QUORL_FRAME_BYTES;
}

extern "C" {

// Codes start at 0, so the last one plus one is the table's length: stretch is 2, giving 3 names.
const char* quorl_fit_name(int fit) { return name_of(fit, fit_names, QUORL_FIT_STRETCH + 1); }
int quorl_fit_code(const char* name) { return code_of(name, fit_names, QUORL_FIT_STRETCH + 1); }
const char* quorl_dither_name(int dither) {
    return name_of(dither, dither_names, QUORL_DITHER_FS + 1);
}
int quorl_dither_code(const char* name) { return code_of(name, dither_names, QUORL_DITHER_FS + 1); }
const char* quorl_pattern_name(int pattern) {
    return name_of(pattern, pattern_names, pattern_count);
}
int quorl_pattern_code(const char* name) { return code_of(name, pattern_names, pattern_count); }

const char* quorl_format_name(int format) {
    // The classifier's picture kinds run from file_jpeg to file_pnm.
    if (format < 0 || format > file_pnm - file_jpeg) return nullptr;
    // Format 0 is file_jpeg itself; the check above keeps the sum within the picture kinds before
    // the cast.
    return file_format_name(file_kind(file_jpeg + format));
}

int quorl_rotation(int turn) {
    constexpr int count = sizeof rotation_degrees / sizeof rotation_degrees[0];
    return turn >= 0 && turn < count ? int(rotation_degrees[turn]) : -1;
}

const char* quorl_colour_name(int colour, uint8_t rgb[3]) {
    // The sign is tested first, so the cast sees no negative value.
    if (colour < 0 || size_t(colour) >= colour_table_size) return nullptr;
    if (rgb) memcpy(rgb, colour_table[colour].rgb, 3);
    return colour_table[colour].name;
}

int quorl_colour_parse(const char* text, uint8_t rgb[3]) {
    if (!text || !rgb || !parse_colour(text, rgb)) return QUORL_ERROR_INVALID;
    return QUORL_OK;
}

int quorl_pattern_frame(int pattern, void* frame, size_t frame_size) {
    // name_of serves only as the range check here, keeping an unknown code from pattern_draw.
    if (!frame_given(frame, frame_size) || !name_of(pattern, pattern_names, pattern_count))
        return QUORL_ERROR_INVALID;
    pattern_draw(pattern, panel_size{}, static_cast<uint8_t*>(frame));
    return QUORL_OK;
}

int quorl_colour_frame(const uint8_t rgb[3], void* frame, size_t frame_size) {
    if (!rgb || !frame_given(frame, frame_size)) return QUORL_ERROR_INVALID;
    // The count is in pixels, two bytes each in 5-6-5, hence half the frame's bytes.
    pack_colour(static_cast<uint8_t*>(frame), QUORL_FRAME_BYTES / 2, rgb[0], rgb[1], rgb[2]);
    return QUORL_OK;
}

} // extern "C"
