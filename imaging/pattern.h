// Test frames, each telling a fault of the link or the packing at a glance.
#ifndef QUORL_IMAGING_PATTERN_H
#define QUORL_IMAGING_PATTERN_H

#include "panel.h"

#include <stdint.h>

#include <string>

// The patterns by code, in the order clients list them: pattern_names[0] is "bars".
constexpr int pattern_count = 4;
extern const char* const pattern_names[pattern_count]; // "bars", "grey", "ramps", "grid"
// Pattern `code`, 0 to pattern_count - 1, into frame_size(panel) bytes.
void pattern_draw(int code, panel_size panel, uint8_t* frame);

// A pattern by name, or a solid colour "R,G,B", into frame_size(panel) bytes.
bool pattern_make(const std::string& name, panel_size panel, uint8_t* frame, std::string* error);

#endif
