// Whether a file is a raw frame, told from its size and its first bytes.
#ifndef QUORL_IMAGING_CHECK_H
#define QUORL_IMAGING_CHECK_H

#include "classify.h"
#include "panel.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What a file holding `head` (its first bytes) and `file_bytes` long looks like.
// True when it looks like a frame for the panel; each finding is one line.
bool frame_check(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel,
                 std::vector<std::string>* findings);
// Whether a file starts as a picture by a signature (classify.h), as the decoders tell it
// whatever its size; TGA has no signature. `head` is the file's first bytes (check_head_bytes are
// enough), of file_bytes.
bool starts_as_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes);
// The same of a file held whole.
bool starts_as_picture(const uint8_t* head, size_t bytes);
// starts_as_picture, or a TGA header that reads in a file that is not the size of the panel's
// frame (so that no frame is ever taken for a TGA).
bool may_be_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel);

#endif
