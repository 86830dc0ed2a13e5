// The little JSON the server reads and writes: request bodies are one flat object whose values
// are strings, numbers or arrays of numbers; answers and events are written by hand.
#ifndef QUORL_SERVE_JSON_H
#define QUORL_SERVE_JSON_H

#include <map>
#include <string>
#include <vector>

struct json_value {
    enum kind_t { string, number, numbers } kind = string;
    std::string text;
    double value = 0;
    std::vector<double> list;
};
using json_object = std::map<std::string, json_value>;

// Reads `text` as one such object (JSON as RFC 8259 has it); false, saying why, for anything
// else (nesting, a repeated key, trailing bytes, more than 64 members, a list over 16).
bool json_read_object(const std::string& text, json_object* out, std::string* why);
// `text` as a JSON string, quotes included.
std::string json_quote(const std::string& text);
// A value from a request as an answer or a log quotes it back: its first `most` bytes at most,
// cut where a character starts, "..." after a cut. Echoing it whole would let one request make
// an answer as large as itself.
std::string echo_cut(const std::string& text, size_t most = 40);

#endif
