#include "sources.h"

#include "colours.h"
#include "stream.h"

#include <quorl.h>

#include <algorithm>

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
    *error = colour_refusal(text);
    return false;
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

static std::string not_raw(size_t bytes) {
    return " (nor is it a raw frame: " + std::to_string(bytes) + " bytes, not " +
           std::to_string(QUORL_FRAME_BYTES) + ")";
}

// Whether animations are played at all.
static bool animations_played(const picture_options& options) {
    return !options.raw && !options.first_frame;
}

// A whole file's bytes kept in *kept when they are an animation: false with one line naming it
// when they are one that cannot be played; *error empty and *kept null when they are none.
static bool keep_animation(const std::string& path, std::vector<uint8_t>* data,
                           const picture_options& options,
                           std::shared_ptr<const std::vector<uint8_t>>* kept, std::string* error) {
    error->clear();
    if (!animations_played(options) || !picture_may_animate(data->data(), data->size()))
        return true;
    auto file = std::make_shared<std::vector<uint8_t>>(std::move(*data));
    picture_animation played;
    if (picture_animation_open(file, options, &played, error)) {
        *kept = std::move(file);
        return true;
    }
    *data = std::move(*file);
    if (error->empty()) return true;
    *error = path + ": " + *error;
    return false;
}

// A whole file's bytes as a frame: a raw frame, or a picture checked (`frame` null) or decoded.
static bool file_frame(const std::string& path, std::vector<uint8_t>* file,
                       const picture_options& options, std::vector<uint8_t>* frame,
                       std::string* error) {
    if (options.raw ||
        (file->size() == QUORL_FRAME_BYTES && !picture_signature(file->data(), file->size()))) {
        if (file->size() != QUORL_FRAME_BYTES) return not_a_frame(path, file->size(), error);
        if (frame) *frame = std::move(*file);
        return true;
    }
    std::string why;
    if (frame ? picture_frame(*file, options, frame->data(), &why)
              : picture_check(*file, options, &why))
        return true;
    *error = path + ": " + why;
    if (!picture_signature(file->data(), file->size())) *error += not_raw(file->size());
    return false;
}

// A regular file: one the size of a frame is read whole and told by its bytes; any other
// size has to be a picture, read from the file as far as its check or decoding needs.
static bool regular_frame(const std::string& path, FILE* file, uint64_t bytes,
                          const picture_options& options, std::vector<uint8_t>* frame,
                          std::string* error) {
    if (!size_allowed(path, bytes, picture_max_file_bytes, error)) return false;
    if (options.raw && bytes != QUORL_FRAME_BYTES) return not_a_frame(path, bytes, error);
    if (bytes == QUORL_FRAME_BYTES) {
        std::vector<uint8_t> data;
        return read_rest(file, path, picture_max_file_bytes, "", &data, error) &&
               file_frame(path, &data, options, frame, error);
    }
    uint8_t head[16];
    size_t got = fread(head, 1, sizeof head, file);
    rewind(file);
    std::string why;
    if (frame ? picture_frame(file, options, frame->data(), &why)
              : picture_check(file, options, &why))
        return true;
    *error = path + ": " + why;
    if (!picture_signature(head, got)) *error += not_raw(size_t(bytes));
    return false;
}

// A file's frame, or its check when `frame` is null. A file that can be read only once (*once)
// is read whole and its frame made either way, into *kept, if `read_once` says so; or, when it
// is an animation, its bytes kept in *kept_file.
static bool file_source(const std::string& path, const picture_options& options,
                        std::vector<uint8_t>* frame, bool read_once, std::vector<uint8_t>* kept,
                        std::shared_ptr<const std::vector<uint8_t>>* kept_file, bool* once,
                        std::string* error) {
    FILE* file = source_file_open(path, error);
    if (!file) return false;
    uint64_t bytes = 0;
    bool ok = true;
    *once = !stream_file_regular(file, &bytes);
    if (!*once) {
        ok = regular_frame(path, file, bytes, options, frame, error);
    } else if (read_once) {
        // Its bytes are all that is held of it: they count against the budget.
        uint64_t most = std::min(options.max_memory, picture_max_file_bytes);
        std::string note = most == options.max_memory ? " (--max-memory)" : "";
        std::vector<uint8_t> data;
        kept->resize(QUORL_FRAME_BYTES);
        ok = read_rest(file, path, most, note, &data, error) &&
             keep_animation(path, &data, options, kept_file, error) &&
             (*kept_file || file_frame(path, &data, options, kept, error));
        if (ok && frame && !*kept_file) *frame = *kept;
    }
    fclose(file);
    return ok;
}

bool source_check(const std::string& text, const picture_options& options, bool read_once,
                  source_plan* plan, std::string* error) {
    source_kind kind;
    if (!source_classify(text, &kind, error)) return false;
    if (kind != source_file) return true;
    std::vector<uint8_t> kept;
    if (!file_source(text, options, nullptr, read_once, &kept, &plan->file, &plan->once, error))
        return false;
    if (plan->once && read_once && !plan->file)
        plan->kept = std::make_shared<const std::vector<uint8_t>>(std::move(kept));
    // A file played as an animation is checked as one, within the budget, now.
    picture_animation played;
    return plan->once || source_animation(text, *plan, options, &played, error) || error->empty();
}

bool source_plan_of_bytes(const std::string& name, std::vector<uint8_t> bytes,
                          const picture_options& options, source_plan* plan, std::string* error) {
    plan->once = true;
    if (!keep_animation(name, &bytes, options, &plan->file, error)) return false;
    if (plan->file) return true;
    std::vector<uint8_t> kept(QUORL_FRAME_BYTES);
    if (!file_frame(name, &bytes, options, &kept, error)) return false;
    plan->kept = std::make_shared<const std::vector<uint8_t>>(std::move(kept));
    return true;
}

bool source_load(const std::string& text, const picture_options& options,
                 std::vector<uint8_t>* frame, std::string* error) {
    frame->assign(QUORL_FRAME_BYTES, 0);
    source_kind kind;
    if (!source_classify(text, &kind, error)) return false;
    if (kind != source_file) return pattern_frame(text, frame->data(), error);
    std::vector<uint8_t> kept;
    std::shared_ptr<const std::vector<uint8_t>> kept_file;
    bool once = false;
    return file_source(text, options, frame, true, &kept, &kept_file, &once, error);
}

bool source_animation(const std::string& text, const source_plan& plan,
                      const picture_options& options, picture_animation* out, std::string* error) {
    error->clear();
    if (plan.file) {
        if (picture_animation_open(plan.file, options, out, error)) return true;
        *error = text + ": " + *error;
        return false;
    }
    source_kind kind;
    if (plan.once || !animations_played(options) || !source_classify(text, &kind, error) ||
        kind != source_file)
        return false;
    FILE* file = source_file_open(text, error);
    if (!file) return false;
    uint8_t head[12];
    size_t got = fread(head, 1, sizeof head, file);
    rewind(file);
    // Held whole while it plays: the file counts against the budget.
    uint64_t most = std::min(options.max_memory, picture_max_file_bytes), bytes = 0;
    std::string note = most == options.max_memory ? " (--max-memory)" : "";
    std::vector<uint8_t> data;
    bool ok = picture_may_animate(head, got) && stream_file_regular(file, &bytes) &&
              size_allowed(text, bytes, most, error) &&
              read_rest(file, text, most, note, &data, error);
    fclose(file);
    if (!ok) return false;
    auto whole = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    if (picture_animation_open(whole, options, out, error)) return true;
    if (!error->empty()) *error = text + ": " + *error;
    return false;
}
