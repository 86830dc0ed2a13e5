// A frame shown as a picture: what the board displays, as a PNG file's bytes.
#ifndef QUORL_FRAME_FRAME_PNG_H
#define QUORL_FRAME_FRAME_PNG_H

#include "panel.h"

#include <stdint.h>

#include <string>
#include <vector>

// The frame as the board shows it under attribute `code`.
bool frame_to_png(const uint8_t* frame, panel_size panel, unsigned code, std::vector<uint8_t>* png,
                  std::string* error);

#endif
