// Bodies read by nlohmann-json, held to RFC 8259 where it is looser, and everything written.
#include "json.h"

#include <set>
#include <vector>

using parse_event = nlohmann::json::parse_event_t;

bool json_read_object(const std::string& text, nlohmann::json* out, std::string* why) {
    *out = nlohmann::json();
    *why = "the body is not a JSON object (RFC 8259)";
    // The parser skips a byte order mark, which RFC 8259 lets it do but no client needs, and
    // takes a NUL byte for the end of the text, which would let bytes past it through.
    if (text.compare(0, 3, "\xef\xbb\xbf") == 0 || text.find('\0') != std::string::npos)
        return false;
    // The names seen in each object open, by depth; the callback sees every name, the parser
    // would keep only the last of a repeated one.
    std::vector<std::set<std::string>> names;
    std::string repeated;
    bool too_deep = false;
    auto see = [&](int depth, parse_event event, nlohmann::json& parsed) {
        if (too_deep || !repeated.empty()) return false;
        size_t at = static_cast<size_t>(depth);
        if (event == parse_event::object_start || event == parse_event::array_start) {
            // Nothing past the limit is built.
            too_deep = depth >= json_most_depth;
            if (event == parse_event::object_start && !too_deep) {
                names.resize(at + 2);
                names[at + 1].clear();
            }
        } else if (event == parse_event::key && at < names.size() &&
                   !names[at].insert(parsed.get<std::string>()).second) {
            repeated = parsed.get<std::string>();
        }
        return !too_deep && repeated.empty();
    };
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(text, see, false);
    } catch (const std::exception&) {
        return false; // out of memory: 4 KiB bodies make that unlikely, but it must not escape
    }
    if (!repeated.empty()) {
        *why = "the body names \"" + echo_cut(repeated) + "\" twice";
        return false;
    }
    if (too_deep) {
        *why = "the body nests deeper than " + std::to_string(json_most_depth);
        return false;
    }
    if (body.is_discarded() || !body.is_object()) return false;
    *out = std::move(body);
    return true;
}

const std::string* json_string_member(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return nullptr;
    const std::string* text = found->get_ptr<const std::string*>();
    return text->find('\0') == std::string::npos ? text : nullptr;
}

std::string json_text(const json_out& value) {
    return value.dump(-1, ' ', false, json_out::error_handler_t::replace);
}

std::string echo_cut(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    size_t end = most;
    // Back to the first byte of a UTF-8 sequence, so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end) + "...";
}
