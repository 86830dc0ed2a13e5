// A file source's file, the platform's part: what it is now, and its text.
#ifndef QUORL_DASH_SOURCE_FILE_H
#define QUORL_DASH_SOURCE_FILE_H

#include "source.h"

#include <stddef.h>

#include <string>

// Its device, inode, size and modification time; false with *error ("cannot read PATH: ...").
bool file_identify(const std::string& path, file_identity* identity, std::string* error);
// Up to `limit` bytes of it.
bool file_read_text(const std::string& path, size_t limit, std::string* text, std::string* error);

#endif
