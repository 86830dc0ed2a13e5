#include "sources.h"

#include <quorl.h>

bool source_classify(const std::string& text, source_kind* kind, std::string* error) {
    if (pattern_name(text)) {
        *kind = source_pattern;
        return true;
    }
    if (text.empty() || text.find_first_not_of("0123456789,") != std::string::npos) {
        *kind = source_file;
        return true;
    }
    *kind = source_colour;
    if (colour_valid(text)) return true;
    *error = "colour " + text + ": give three numbers 0 to 255, as R,G,B";
    return false;
}

bool source_load(const std::string& text, const picture_options& options,
                 std::vector<uint8_t>* frame, std::string* error) {
    frame->assign(QUORL_FRAME_BYTES, 0);
    source_kind kind;
    if (!source_classify(text, &kind, error)) return false;
    if (kind != source_file) return pattern_frame(text, frame->data(), error);
    std::vector<uint8_t> file;
    if (!source_file_read(text, &file, error)) return false;
    if (file.size() == QUORL_FRAME_BYTES && !picture_signature(file.data(), file.size())) {
        *frame = std::move(file);
        return true;
    }
    std::string why;
    if (picture_frame(file, options, frame->data(), &why)) return true;
    *error = text + ": " + why;
    if (!picture_signature(file.data(), file.size()))
        *error += " (nor is it a raw frame: " + std::to_string(file.size()) + " bytes, not " +
                  std::to_string(QUORL_FRAME_BYTES) + ")";
    return false;
}
