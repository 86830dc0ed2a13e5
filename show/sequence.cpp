#include "sequence.h"

#include "sources.h"

#include <quorl.h>

#include <math.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

bool parse_seconds(const std::string& text, double* seconds) {
    // Digits with at most one point: no signs, exponents, "inf" or "nan".
    if (text.empty() || text == "." || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.'))
        return false;
    double value = strtod(text.c_str(), nullptr);
    if (!isfinite(value) || value > step_max_seconds) return false;
    *seconds = value;
    return true;
}

bool parse_passes(const std::string& text, unsigned long* passes) {
    // Longer than the largest count: a number that large, or zeros in front of one.
    if (text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long value = strtoul(text.c_str(), nullptr, 10);
    if (value < 1 || value > show_max_passes) return false;
    *passes = value;
    return true;
}

// The words of one line, a quoted one whole; false for an unclosed quote.
static bool split_words(const std::string& line, std::vector<std::string>* words) {
    size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos || line[at] == '#') return true;
        if (line[at] == '"') {
            size_t end = line.find('"', at + 1);
            if (end == std::string::npos) return false;
            words->push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            size_t end = line.find_first_of(" \t", at);
            words->push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end;
        }
    }
}

// The attribute names as a range, for a message: "NO_CHANGE ... NOT_DISPLAY".
static std::string attribute_range() {
    int last = 0;
    while (quorl_attribute_name(last + 1)) ++last;
    return std::string(quorl_attribute_name(0)) + " ... " + quorl_attribute_name(last);
}

static bool parse_line(const std::string& line, const std::string& folder, show_step* step,
                       bool* blank, std::string* error) {
    std::vector<std::string> words;
    if (!split_words(line, &words)) {
        *error = "a quote is not closed";
        return false;
    }
    *blank = words.empty();
    if (words.empty()) return true;
    if (words.size() > 3) {
        *error = "more than SOURCE [SECONDS] [ATTRIBUTE]: " + words[3];
        return false;
    }
    step->source = words[0];
    source_kind kind;
    if (step->source.empty() || step->source == "-") {
        *error = "a step shows a pattern, a colour or a file";
        return false;
    }
    if (!source_classify(step->source, &kind, error)) return false;
    if (kind == source_file && !folder.empty() && std::filesystem::path(step->source).is_relative())
        step->source = (std::filesystem::path(folder) / step->source).string();
    for (size_t k = 1; k < words.size(); ++k) {
        const std::string& word = words[k];
        if (k == 1 && parse_seconds(word, &step->seconds)) continue;
        // A NUL byte would end the name early.
        step->attribute =
            word.find('\0') == std::string::npos ? quorl_attribute_code(word.c_str()) : -1;
        if (step->attribute < 0) {
            *error = k == 1 ? word + " is neither seconds nor an attribute name"
                            : word + " is not an attribute name (" + attribute_range() + ")";
            return false;
        }
        if (k + 1 < words.size()) {
            *error = "nothing may follow the attribute: " + words[k + 1];
            return false;
        }
    }
    return true;
}

bool sequence_parse(const std::string& text, const std::string& folder,
                    std::vector<show_step>* steps, std::string* error) {
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    unsigned number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        show_step step;
        step.line = number;
        bool blank = false;
        std::string why;
        if (!parse_line(line, folder, &step, &blank, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (!blank) steps->push_back(step);
    }
    if (steps->empty()) {
        *error = "no steps in it";
        return false;
    }
    return true;
}
