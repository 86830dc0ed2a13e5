#include "main.h"

// The library's table: the help text lists REVERSE first, but the board's codes are these
// positions.
const char* const (&attribute)[attribute_count] = attribute_names;
