// The libraries' name tables, listed.
#include "names.h"

#include <quorl.h>
#include <quorl_picture.h>

// Walks the libraries' tables by counting codes up from 0 until a call gives a negative number or
// a null pointer, so a table's length is not written down here. The lists serve two ends: joined
// into text for error messages, and gathered by names_answer into one JSON object, so both follow
// what the libraries offer.
std::vector<unsigned> rotations() {
    std::vector<unsigned> turns;
    for (int turn = 0; quorl_rotation(turn) >= 0; ++turn)
        turns.push_back(unsigned(quorl_rotation(turn)));
    return turns;
}

std::vector<std::string> names_of(name_fn name) {
    std::vector<std::string> names;
    for (int code = 0; const char* text = name(code); ++code) names.emplace_back(text);
    return names;
}

static std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // The first name is tested before the last, so a single name gets no " or ": one gives "a",
    // two "a or b", three "a, b or c".
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

std::string names_text(name_fn name) { return joined(names_of(name)); }

std::string formats_text() {
    std::string text;
    for (const std::string& format : names_of(quorl_format_name))
        text += (text.empty() ? "" : ", ") + format;
    return text;
}

std::string rotations_text() {
    std::vector<std::string> names;
    for (unsigned turn : rotations()) names.push_back(std::to_string(turn));
    return joined(names);
}

const char* colour_name(int colour) { return quorl_colour_name(colour, nullptr); }

json_out names_answer() {
    quorl_picture_options defaults;
    quorl_picture_options_init(&defaults, sizeof defaults);
    json_out answer;
    answer["fits"] = names_of(quorl_fit_name);
    answer["rotations"] = rotations();
    answer["dithers"] = names_of(quorl_dither_name);
    // nlohmann-json makes an object of this list because each entry is a pair starting with a
    // string.
    answer["defaults"] = {{"fit", quorl_fit_name(defaults.fit)},
                          {"rotate", defaults.rotate},
                          {"dither", quorl_dither_name(defaults.dither)}};
    answer["patterns"] = names_of(quorl_pattern_name);
    answer["colours"] = names_of(colour_name);
    answer["attributes"] = names_of(quorl_attribute_name);
    return answer;
}
