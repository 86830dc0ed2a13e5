#include "main.h"

// The help text lists REVERSE first, but the board's codes are these positions.
const char* const attribute[attribute_count] = {"NO_CHANGE", "ONLY_R",  "ONLY_G",     "ONLY_B",
                                                "RGB2GRAY",  "REVERSE", "NOT_DISPLAY"};
