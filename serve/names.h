// The names the API takes, from the libraries' own tables: fits, dithers, patterns, colours and
// attributes, and the turns a picture may be given. Messages, GET /api/names and the page all
// list them from here, so that they offer what the libraries take and nothing else.
#ifndef QUORL_SERVE_NAMES_H
#define QUORL_SERVE_NAMES_H

#include "json.h"

#include <string>
#include <vector>

// A library's name call: the name of value 0, 1, 2 ..., NULL past the last.
using name_fn = const char* (*)(int);

// Every name `name` gives, in the library's order.
std::vector<std::string> names_of(name_fn name);
// The same as text for a message: "a, b or c".
std::string names_text(name_fn name);

// The picture formats read, as a list: "JPEG, PNG, ..., PNM".
std::string formats_text();

// The turns the options take, clockwise in degrees, as quorl_rotation lists them.
std::vector<unsigned> rotations();
// "0, 90, 180 or 270".
std::string rotations_text();

// The quorl-colour names without their values, for a name call.
const char* colour_name(int colour);

// GET /api/names: every list above, and the defaults of the query's options.
json_out names_answer();

#endif
