// Whether a file is a raw frame, told from its size and its first bytes.
#ifndef QUORL_FRAME_CHECK_H
#define QUORL_FRAME_CHECK_H

#include "panel.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What a file holding `head` (its first bytes) and `file_bytes` long looks like.
// True when it looks like a frame for the panel; each finding is one line.
bool frame_check(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel,
                 std::vector<std::string>* findings);
constexpr size_t check_head_bytes = 4096;
// Whether `head` starts as a picture file does (TGA has no signature).
bool starts_as_picture(const uint8_t* head, size_t bytes);

#endif
