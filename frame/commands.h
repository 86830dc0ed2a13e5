// quorl-frame's four commands, from file to file; a picture may be "-", standard input.
// Errors come back as false plus one line of text; nothing here prints.
#ifndef QUORL_FRAME_COMMANDS_H
#define QUORL_FRAME_COMMANDS_H

#include "encode.h"
#include "panel.h"

#include <string>
#include <vector>

bool command_encode(const std::string& image, const std::string& frame,
                    const encode_options& options, std::string* error);
bool command_decode(const std::string& frame, const std::string& image, panel_size panel,
                    unsigned code, std::string* error);
bool command_pattern(const std::string& name, const std::string& frame, panel_size panel,
                     std::string* error);
// False only when the file cannot be read; `looks_right` tells the verdict. A picture's
// findings include its format, size and orientation.
bool command_info(const std::string& frame, panel_size panel, std::vector<std::string>* findings,
                  bool* looks_right, std::string* error);

#endif
