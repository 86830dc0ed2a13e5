// quorl-frame's four commands, from file to file; any file read or written may be "-",
// standard input or output. Errors come back as false plus one line of text; nothing here
// prints. No command writes over the file it reads.
#ifndef QUORL_FRAME_COMMANDS_H
#define QUORL_FRAME_COMMANDS_H

#include "budget.h"
#include "encode.h"
#include "panel.h"

#include <string>
#include <vector>

// Any file that is read may be a FIFO, a pipe or a device; a failed allocation is an error too.
// encode and pattern refuse a frame named as a picture is (picture_name).
bool command_encode(const std::string& image, const std::string& frame,
                    const encode_options& options, std::string* error,
                    uint64_t budget = budget_default);
// The picture is of the format `format_name` names (picture_format_names), or when that is
// empty, of the one its name asks for (picture_format_of_name).
bool command_decode(const std::string& frame, const std::string& image, panel_size panel,
                    unsigned code, const std::string& format_name, std::string* error);
bool command_pattern(const std::string& name, const std::string& frame, panel_size panel,
                     std::string* error);
// False only when the file cannot be read; `looks_right` tells the verdict. A picture's
// findings include its format, size and orientation, and whether the budget refuses it.
bool command_info(const std::string& frame, panel_size panel, std::vector<std::string>* findings,
                  bool* looks_right, std::string* error, uint64_t budget = budget_default);

#endif
