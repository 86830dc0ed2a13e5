// The bodies of fill, pattern and attribute, read by nlohmann-json: RFC 8259 to the letter
// (no "+1", "1." or "00001"; UTF-8 checked), then held to the one shape the server takes.
#include "json.h"

#include <nlohmann/json.hpp>

#include <set>

bool json_read_object(const std::string& text, json_object* out, std::string* why) {
    out->clear();
    *why = "the body is not a JSON object of strings, numbers and lists of numbers";
    // The parser keeps only the last of a repeated name: the callback sees each one first. No
    // value deeper than a list in the object is kept, so nesting costs nothing.
    std::set<std::string> names;
    std::string repeated;
    bool too_deep = false;
    auto see = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth > 2) too_deep = true;
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !names.insert(parsed.get<std::string>()).second && repeated.empty())
            repeated = parsed.get<std::string>();
        return !too_deep;
    };
    nlohmann::json body = nlohmann::json::parse(text, see, false);
    if (!repeated.empty()) {
        *why = "the body names \"" + echo_cut(repeated) + "\" twice";
        return false;
    }
    if (too_deep || body.is_discarded() || !body.is_object() || body.size() > 64) return false;
    for (const auto& [name, item] : body.items()) {
        json_value value;
        if (item.is_string()) {
            value.text = item.get<std::string>();
        } else if (item.is_number()) {
            value.kind = json_value::number;
            value.value = item.get<double>();
        } else if (item.is_array() && item.size() <= 16) {
            value.kind = json_value::numbers;
            for (const nlohmann::json& n : item) {
                if (!n.is_number()) return false;
                value.list.push_back(n.get<double>());
            }
        } else {
            return false;
        }
        out->emplace(name, value);
    }
    return true;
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
