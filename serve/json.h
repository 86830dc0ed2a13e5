// The JSON the server reads and writes, all of it through nlohmann-json: request bodies read
// strictly and within bounds, answers and events written with their fields in a fixed order.
#ifndef QUORL_SERVE_JSON_H
#define QUORL_SERVE_JSON_H

#include <nlohmann/json.hpp>

#include <stddef.h>

#include <string>

// What answers and events are built as: their fields come out in the order they were set.
using json_out = nlohmann::ordered_json;

// The most a body may nest, arrays and objects counted alike.
constexpr int json_most_depth = 16;

// Reads `text` as one JSON object, as RFC 8259 writes it and nothing looser: no byte order mark,
// no "+1", "1." or "00001", no number past a double's range, UTF-8 only, no lone surrogate.
// Also refused: nesting deeper than json_most_depth and a name given twice in one object (the
// parser would keep the last of them silently, where a client may have meant the first). False,
// saying why, for anything else; no exception leaves it.
bool json_read_object(const std::string& text, nlohmann::json* out, std::string* why);

// A string member of `object` that holds no NUL (the library's calls take C strings, where
// "REVERSE\u0000x" would be read as "REVERSE"); nullptr when it is missing or not one.
const std::string* json_string_member(const nlohmann::json& object, const char* name);

// `value` as compact text. Bytes that are not UTF-8 (a query's value, a device's name) come out
// as U+FFFD rather than as JSON no client could read.
std::string json_text(const json_out& value);

// A value from a request as an answer or a log quotes it back: its first `most` bytes at most,
// cut where a character starts, "..." after a cut. Echoing it whole would let one request make
// an answer as large as itself.
std::string echo_cut(const std::string& text, size_t most = 40);

#endif
