// Text for a message line: whatever a file name, a file or a sequence brings into it, shown so
// that the line stays one readable line.
#ifndef QUORL_FRAME_MESSAGE_H
#define QUORL_FRAME_MESSAGE_H

#include <string>

// Control characters (a NUL, a line break, an escape) as \0, \n, \t... or \xNN; every other byte,
// UTF-8 included, as it is.
std::string message_readable(const std::string& text);

#endif
