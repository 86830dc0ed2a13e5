// A strict reader for the bodies of fill and attribute, nothing more.
#include "json.h"

#include <stdlib.h>

namespace {
struct reader {
    const std::string& text;
    size_t at = 0;
    void space() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    bool take(char c) {
        space();
        if (at < text.size() && text[at] == c) return ++at, true;
        return false;
    }
    // Escapes other than \" and \\ are refused: no name or value here needs them.
    bool string(std::string* out) {
        if (!take('"')) return false;
        out->clear();
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (at >= text.size() || (text[at] != '"' && text[at] != '\\')) return false;
                c = text[at++];
            }
            *out += c;
        }
        return at < text.size() && text[at++] == '"';
    }
    bool number(double* out) {
        space();
        size_t start = at;
        while (at < text.size() && at - start < 32 &&
               (isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                text[at] == '.' || text[at] == 'e' || text[at] == 'E' || text[at] == '+'))
            ++at;
        if (at == start) return false;
        std::string digits = text.substr(start, at - start);
        char* end = nullptr;
        *out = strtod(digits.c_str(), &end);
        return end && *end == '\0';
    }
    bool value(json_value* out) {
        space();
        if (at < text.size() && text[at] == '"') {
            out->kind = json_value::string;
            return string(&out->text);
        }
        if (take('[')) {
            out->kind = json_value::numbers;
            if (take(']')) return true;
            do {
                double n;
                if (out->list.size() >= 16 || !number(&n)) return false;
                out->list.push_back(n);
            } while (take(','));
            return take(']');
        }
        out->kind = json_value::number;
        return number(&out->value);
    }
};
} // namespace

bool json_read_object(const std::string& text, json_object* out, std::string* why) {
    reader r{text};
    out->clear();
    *why = "the body is not a JSON object of strings, numbers and lists of numbers";
    if (!r.take('{')) return false;
    if (!r.take('}')) {
        do {
            std::string key;
            json_value value;
            if (out->size() >= 64 || !r.string(&key) || !r.take(':') || !r.value(&value))
                return false;
            if (!out->emplace(key, value).second) {
                *why = "the body names \"" + echo_cut(key) + "\" twice";
                return false;
            }
        } while (r.take(','));
        if (!r.take('}')) return false;
    }
    r.space();
    return r.at == text.size();
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string echo_cut(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    size_t end = most;
    // Back to the first byte of a UTF-8 sequence, so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end) + "...";
}
