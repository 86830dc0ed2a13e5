// What a SOURCE is (a pattern, a colour or a file) and the frame it becomes.
#ifndef QUORL_SHOW_SOURCES_H
#define QUORL_SHOW_SOURCES_H

#include "pictures.h"

#include <stdint.h>

#include <string>
#include <vector>

enum source_kind { source_pattern, source_colour, source_file };

// The kind of `text`; false, with the reason, for text that can only be a colour and is not
// a good one (a command-line mistake, found before any file is read).
bool source_classify(const std::string& text, source_kind* kind, std::string* error);

// The frame for `text` (QUORL_FRAME_BYTES). A file is a raw frame when it is exactly a frame
// long and does not start like a picture; else it has to be a picture. False when it cannot
// be read or decoded, with one line naming it.
bool source_load(const std::string& text, const picture_options& options,
                 std::vector<uint8_t>* frame, std::string* error);

#endif
