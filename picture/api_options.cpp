// The options: their defaults, the fixed struct of 0.3 as the growable one, and both read into
// the core's, each value checked against its range.
#include "library.h"

#include "image_limits.h"
#include "options.h"

// Each public fit and dither is the core's of the same name, and there are no others.
constexpr bool same(int name, int value) { return name == value; }
static_assert(same(QUORL_FIT_CONTAIN, fit_contain) && same(QUORL_FIT_COVER, fit_cover) &&
                  same(QUORL_FIT_STRETCH, fit_stretch) &&
                  sizeof fit_names / sizeof fit_names[0] == QUORL_FIT_STRETCH + 1,
              "one public fit per fit of the core");
static_assert(QUORL_MEMORY_LEAST == budget_least && QUORL_MEMORY_MOST == budget_most &&
                  QUORL_MEMORY_DEFAULT == budget_default &&
                  QUORL_PICTURE_FILE_MOST == image_max_file_bytes,
              "the public budget's bounds are the core's");
static_assert(same(QUORL_DITHER_NONE, dither_none) && same(QUORL_DITHER_FS, dither_fs) &&
                  sizeof dither_names / sizeof dither_names[0] == QUORL_DITHER_FS + 1,
              "one public dither per dither of the core");

// The sizes of quorl_picture_options this library knows: this release's only. A release that
// adds fields must make the struct longer (not fill its tail padding), so that each release's
// size tells which fields its callers have, and keeps the sizes before it here.
static bool options_size_known(size_t size) { return size == sizeof(quorl_picture_options); }

void options_from_encode(const quorl_encode_options* given, quorl_picture_options* out) {
    quorl_picture_options_init(out, sizeof *out);
    if (!given) return;
    out->fit = given->fit;
    out->rotate = given->rotate;
    out->dither = given->dither;
    out->orient = given->orient;
    out->max_memory = given->max_memory;
    out->orientation = given->orientation;
}

bool settings_read(const quorl_picture_options* given, picture_settings* out, std::string* why) {
    quorl_picture_options options;
    quorl_picture_options_init(&options, sizeof options);
    if (given && !options_size_known(given->size)) {
        *why = "options of " + std::to_string(given->size) +
               " bytes, a size this library does not know (quorl_picture_options_init sets it; " +
               "this library's is " + std::to_string(sizeof options) + ")";
        return false;
    }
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
    out->encode.fit = fit_mode(options.fit);
    out->encode.rotate = options.rotate;
    out->encode.dither = dither_mode(options.dither);
    out->encode.orient = options.orient != 0;
    out->budget = memory;
    out->orientation = out->encode.orient && options.orientation ? options.orientation : 1;
    return true;
}

extern "C" {

void quorl_picture_options_init(quorl_picture_options* options, size_t size) {
    if (!options || size < sizeof(quorl_picture_options)) return;
    // A caller's struct from a later release: what this library does not know is zeroed, and
    // its size kept, so that the calls refuse it rather than leave its fields unread.
    memset(static_cast<void*>(options), 0, size);
    encode_options core;
    options->size = size;
    options->fit = core.fit;
    options->rotate = core.rotate;
    options->dither = core.dither;
    options->orient = core.orient;
    options->max_memory = budget_default;
    options->orientation = 1;
}

void quorl_encode_defaults(quorl_encode_options* options) {
    if (!options) return;
    quorl_picture_options growable;
    quorl_picture_options_init(&growable, sizeof growable);
    *options = quorl_encode_options();
    options->fit = growable.fit;
    options->rotate = growable.rotate;
    options->dither = growable.dither;
    options->orient = growable.orient;
    options->max_memory = growable.max_memory;
    options->orientation = growable.orientation;
}

int quorl_memory_parse(const char* text, uint64_t* bytes) {
    uint64_t value = 0;
    if (!text || !bytes || !parse_budget(text, &value)) return QUORL_ERROR_INVALID;
    *bytes = value;
    return QUORL_OK;
}

size_t quorl_memory_text(uint64_t bytes, char* text, size_t text_size) {
    std::string written = budget_option_text(bytes);
    if (text && text_size) snprintf(text, text_size, "%s", written.c_str());
    return written.size();
}

} // extern "C"
