#include "sources.h"

#include "stream.h"

#include <quorl.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// Whether `text` can only be a colour.
static bool colour_like(const std::string& text) {
    static const std::vector<std::string> names = colour_names();
    if (text.empty()) return false;
    return text[0] == '#' || text.find_first_not_of("0123456789,") == std::string::npos ||
           std::find(names.begin(), names.end(), text) != names.end();
}

bool source_classify(const std::string& text, source_kind* kind, std::string* error) {
    if (pattern_name(text)) {
        *kind = source_pattern;
        return true;
    }
    if (!colour_like(text)) {
        *kind = source_file;
        return true;
    }
    *kind = source_colour;
    uint8_t rgb[3];
    if (colour_parse(text, rgb)) return true;
    *error = "colour " + text +
             ": give three numbers 0 to 255 as R,G,B, or #RRGGBB, #RGB or a colour's name";
    return false;
}

uint64_t source_most_held(const picture_options& options, std::string* note) {
    uint64_t most = std::min(options.library.max_memory, picture_max_file_bytes);
    *note = most == options.library.max_memory ? " (--max-memory)" : "";
    return most;
}

FILE* source_file_open(const std::string& path, std::string* error) {
    // The system would take the name as ending there: another file.
    if (path.find('\0') != std::string::npos) {
        *error = path + ": cannot be read (its name holds a NUL byte)";
        return nullptr;
    }
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
        *error = path + ": is a folder, not a file";
        return nullptr;
    }
    FILE* file = stream_file_open(path);
    if (file) return file;
    // Worded as when the file's size was asked for first.
    (void)fs::file_size(p, ec);
    *error = path + ": cannot be read" + (ec ? " (" + ec.message() + ")" : std::string());
    return nullptr;
}

// The rest of `file`, refused once it holds more than `max_bytes`; `limit_note` ends that
// message, saying where the limit comes from.
static bool read_rest(FILE* file, const std::string& path, uint64_t max_bytes,
                      const std::string& limit_note, std::vector<uint8_t>* data,
                      std::string* error) {
    data->clear();
    uint8_t block[1 << 16];
    for (;;) {
        size_t got = fread(block, 1, sizeof block, file);
        if (got > max_bytes - data->size()) {
            *error =
                path + ": more than the " + std::to_string(max_bytes) + " bytes read" + limit_note;
            return false;
        }
        data->insert(data->end(), block, block + got);
        if (got < sizeof block) break;
    }
    if (ferror(file)) {
        *error = path + ": cannot be read to its end";
        return false;
    }
    return true;
}

// The size of a regular file, refused when it is larger than `max_bytes`.
static bool size_allowed(const std::string& path, uint64_t bytes, uint64_t max_bytes,
                         std::string* error) {
    if (bytes <= max_bytes) return true;
    *error = path + ": " + std::to_string(bytes) + " bytes is more than the " +
             std::to_string(max_bytes) + " read";
    return false;
}

bool source_file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* data,
                      std::string* error) {
    FILE* file = source_file_open(path, error);
    if (!file) return false;
    uint64_t bytes = 0;
    bool ok = (!stream_file_regular(file, &bytes) || size_allowed(path, bytes, max_bytes, error)) &&
              read_rest(file, path, max_bytes, "", data, error);
    fclose(file);
    return ok;
}

// A file that --raw takes for a raw frame and is not one.
static bool not_a_frame(const std::string& path, uint64_t bytes, std::string* error) {
    *error = path + ": " + std::to_string(bytes) + " bytes, not the " +
             std::to_string(QUORL_FRAME_BYTES) + " of a raw frame (--raw)";
    return false;
}

// Whether animations are played at all.
static bool animations_played(const picture_options& options) {
    return !options.raw && !options.first_frame;
}

// A picture's frame made, or its check when `frame` is null (*animated: whether it plays). The
// library checks a GIF or WebP as the animation it plays: shown as a still, one it refuses is
// checked by making its frame now. A failure of a file with no picture's signature
// says it is no raw frame either.
static bool picture_source(const picture_input& file, bool signed_file, uint64_t bytes,
                           const picture_options& options, std::vector<uint8_t>* frame,
                           bool* animated, std::string* error) {
    bool ok = false;
    quorl_file_info info = {};
    if (frame) {
        ok = picture_frame(file, options, frame->data(), error);
    } else if (picture_inspect(file, options, &info, error)) {
        ok = true;
        *animated = info.animated && animations_played(options);
    } else if (!animations_played(options) && picture_format_may_animate(info.format)) {
        std::vector<uint8_t> still(QUORL_FRAME_BYTES);
        ok = picture_frame(file, options, still.data(), error);
    }
    if (!ok && !signed_file)
        *error += " (nor is it a raw frame: " + std::to_string(bytes) + " bytes, not " +
                  std::to_string(QUORL_FRAME_BYTES) + ")";
    return ok;
}

// A whole file's bytes as a frame: a raw frame, or a picture checked (`frame` null) or decoded.
static bool file_frame(const std::string& path, std::vector<uint8_t>* file,
                       const picture_options& options, std::vector<uint8_t>* frame, bool* animated,
                       std::string* error) {
    bool signed_file = picture_signature(file->data(), file->size());
    if (options.raw || (file->size() == QUORL_FRAME_BYTES && !signed_file)) {
        if (file->size() != QUORL_FRAME_BYTES) return not_a_frame(path, file->size(), error);
        if (frame) *frame = std::move(*file);
        return true;
    }
    return picture_source(picture_input{path, file}, signed_file, file->size(), options, frame,
                          animated, error);
}

// A regular file: one the size of a frame is read whole and told by its bytes; any other
// size has to be a picture, which the library reads from the file as far as its check or
// decoding needs.
static bool regular_frame(const std::string& path, FILE* file, uint64_t bytes,
                          const picture_options& options, std::vector<uint8_t>* frame,
                          bool* animated, std::string* error) {
    if (!size_allowed(path, bytes, picture_max_file_bytes, error)) return false;
    if (options.raw && bytes != QUORL_FRAME_BYTES) return not_a_frame(path, bytes, error);
    if (bytes == QUORL_FRAME_BYTES) {
        std::vector<uint8_t> data;
        return read_rest(file, path, picture_max_file_bytes, "", &data, error) &&
               file_frame(path, &data, options, frame, animated, error);
    }
    uint8_t head[16];
    size_t got = fread(head, 1, sizeof head, file);
    // Played, an animation is held whole: its file counts against the budget.
    std::string note;
    if (!frame && animations_played(options) && picture_may_animate(head, got) &&
        !size_allowed(path, bytes, source_most_held(options, &note), error))
        return false;
    return picture_source(picture_input{path}, picture_signature(head, got), bytes, options, frame,
                          animated, error);
}

// A file read once, held whole in `data`: the animation it plays opened into *plan, or its
// frame made and kept there. False with one line naming it.
static bool once_frame(const std::string& path, std::vector<uint8_t>* data,
                       const picture_options& options, source_plan* plan, std::string* error) {
    if (animations_played(options) && picture_may_animate(data->data(), data->size())) {
        plan->animated =
            picture_animation_open(picture_input{path, data}, options, &plan->animation, error);
        if (plan->animated) return true;
        if (!error->empty()) return false;
    }
    auto kept = std::make_shared<std::vector<uint8_t>>(QUORL_FRAME_BYTES);
    if (!file_frame(path, data, options, kept.get(), nullptr, error)) return false;
    plan->kept = std::move(kept);
    return true;
}

// A file's frame, or its check when `frame` is null, into *plan: whether it can be read only
// once, and then, if `read_once` says so, its bytes read whole and planned (once_frame); else
// whether it plays as an animation.
static bool file_source(const std::string& path, const picture_options& options,
                        std::vector<uint8_t>* frame, bool read_once, source_plan* plan,
                        std::string* error) {
    FILE* file = source_file_open(path, error);
    if (!file) return false;
    uint64_t bytes = 0;
    bool ok = true;
    plan->once = !stream_file_regular(file, &bytes);
    if (!plan->once) {
        ok = regular_frame(path, file, bytes, options, frame, &plan->animated, error);
    } else if (read_once) {
        // Its bytes are all that is held of it: they count against the budget.
        std::string note;
        uint64_t most = source_most_held(options, &note);
        std::vector<uint8_t> data;
        ok = read_rest(file, path, most, note, &data, error) &&
             once_frame(path, &data, options, plan, error);
        if (ok && frame && plan->kept) *frame = *plan->kept;
    }
    fclose(file);
    return ok;
}

bool source_check(const std::string& text, const picture_options& options, bool read_once,
                  source_plan* plan, std::string* error) {
    source_kind kind;
    if (!source_classify(text, &kind, error)) return false;
    if (kind != source_file) return true;
    // A file played as an animation is checked as one, within the budget.
    return file_source(text, options, nullptr, read_once, plan, error);
}

bool source_plan_of_bytes(const std::string& name, std::vector<uint8_t> bytes,
                          const picture_options& options, source_plan* plan, std::string* error) {
    plan->once = true;
    return once_frame(name, &bytes, options, plan, error);
}

bool source_load(const std::string& text, const picture_options& options,
                 std::vector<uint8_t>* frame, std::string* error) {
    frame->assign(QUORL_FRAME_BYTES, 0);
    source_kind kind;
    if (!source_classify(text, &kind, error)) return false;
    if (kind != source_file) return pattern_frame(text, frame->data(), error);
    source_plan plan;
    return file_source(text, options, frame, true, &plan, error);
}

bool source_animation(const std::string& text, const source_plan& plan,
                      const picture_options& options, picture_animation* out, std::string* error) {
    error->clear();
    if (!plan.animated) return false;
    if (plan.animation.played) {
        *out = plan.animation;
        if (picture_animation_rewind(out, error)) return true;
        *error = text + ": " + *error;
        return false;
    }
    FILE* file = source_file_open(text, error);
    if (!file) return false;
    // Held whole while it plays: the file counts against the budget.
    std::string note;
    uint64_t most = source_most_held(options, &note), bytes = 0;
    bool ok = stream_file_regular(file, &bytes) && size_allowed(text, bytes, most, error);
    fclose(file);
    return ok && picture_animation_open(picture_input{text}, options, out, error);
}
