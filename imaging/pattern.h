// Test frames, each telling a fault of the link or the packing at a glance.
#ifndef QUORL_FRAME_PATTERN_H
#define QUORL_FRAME_PATTERN_H

#include "panel.h"

#include <stdint.h>

#include <string>

// "bars", "grey", "ramps", "grid", or a solid colour "R,G,B", into frame_size(panel) bytes.
bool pattern_make(const std::string& name, panel_size panel, uint8_t* frame, std::string* error);

#endif
